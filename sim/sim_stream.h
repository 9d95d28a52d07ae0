// The stream a host hands a surface to save its settings into a project or restore them from:
// bytes in memory read and written at a position, with the faults a damaged project file or a
// failing disk shows. The object belongs to its creator (Release does not delete it) and counts
// the references the module takes. Thread-safe.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/com_types.h"
#include "platform/critical_section.h"

class SimStream final : public IStream {
 public:
  static constexpr int kNever = -1;

  explicit SimStream(std::vector<uint8_t> bytes = {});

  std::vector<uint8_t> Bytes() const;
  uint64_t Position() const;
  // Back to the start, as a host does before handing a saved stream to Load.
  void Rewind();

  // The stream says it ends after `length` bytes, but Read still copies the real bytes past that
  // point into the caller's buffer: a module that trusts the buffer instead of the count shows.
  void ReportEndAt(uint64_t length);
  // Calls numbered from 0 of each kind; the failing call moves no bytes, unless `claimFull`, when
  // it copies and reports them all but still answers `result`.
  void FailRead(int call, HRESULT result, bool claimFull = false);
  void FailSeek(int call, HRESULT result);
  // Bytes at or past `limit` (from the stream's start) are never read or written: a read or
  // write across it moves what fits and fails, as a truncated file or a full disk does.
  void StopAt(uint64_t limit);
  // From this call on a Write stores at most `room` bytes and says so.
  void ShortWrite(int call, ULONG room);
  // That Write stores and reports every byte but answers `result`.
  void FailWrite(int call, HRESULT result);

  uint32_t ReadCalls() const { return reads_.load(); }
  int WriteCalls() const {
    LockGuard guard(lock_);
    return writes_;
  }
  uint32_t SeekCalls() const { return seeks_.load(); }
  long RefCount() const { return references_.load(); }
  long References() const { return references_.load(); }

  // IUnknown: answers IUnknown, ISequentialStream and IStream.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  HRESULT STDMETHODCALLTYPE Read(void* data, ULONG count, ULONG* read) override;
  HRESULT STDMETHODCALLTYPE Write(const void* data, ULONG count, ULONG* written) override;
  // Any origin; a position before the start fails with STG_E_INVALIDFUNCTION.
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override;
  // Not needed by a surface: E_NOTIMPL.
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER size) override;
  HRESULT STDMETHODCALLTYPE CopyTo(IStream* target, ULARGE_INTEGER count, ULARGE_INTEGER* read,
                                   ULARGE_INTEGER* written) override;
  HRESULT STDMETHODCALLTYPE Commit(DWORD flags) override;
  HRESULT STDMETHODCALLTYPE Revert() override;
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER count, DWORD type) override;
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER count, DWORD type) override;
  HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD flags) override;
  HRESULT STDMETHODCALLTYPE Clone(IStream** copy) override;

 private:
  // Guards everything below.
  mutable CriticalSection lock_;
  std::vector<uint8_t> bytes_;
  uint64_t position_ = 0;
  uint64_t reportedEnd_ = UINT64_MAX;
  uint64_t limit_ = UINT64_MAX;
  int failReadCall_ = kNever;
  HRESULT failReadResult_ = S_OK;
  bool failReadClaimsFull_ = false;
  int failSeekCall_ = kNever;
  HRESULT failSeekResult_ = S_OK;
  int shortWriteCall_ = kNever;
  ULONG writeRoom_ = 0;
  int failWriteCall_ = kNever;
  HRESULT failWriteResult_ = S_OK;
  int writes_ = 0;

  std::atomic<uint32_t> reads_{0};
  std::atomic<uint32_t> seeks_{0};
  std::atomic<long> references_{0};
};
