// A stream in memory, as a host hands one to Save and Load. It may be told to stop short: reads
// and writes past a byte limit transfer only what fits and fail, as a full disk or a truncated
// project file does. The object belongs to its creator (Release does not delete it).
#pragma once

#include <atomic>
#include <cstdint>
#include <limits>
#include <vector>

#include "platform/com_types.h"

class SimStream final : public IStream {
 public:
  SimStream() = default;
  explicit SimStream(std::vector<BYTE> bytes) : bytes_(std::move(bytes)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++references_); }
  ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--references_); }

  HRESULT STDMETHODCALLTYPE Read(void* data, ULONG count, ULONG* read) override;
  HRESULT STDMETHODCALLTYPE Write(const void* data, ULONG count, ULONG* written) override;
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override;
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER size) override;
  HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Revert() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Clone(IStream**) override { return E_NOTIMPL; }

  // Bytes at or past `limit` (from the stream's start) are never read or written.
  void StopAt(uint64_t limit) { limit_ = limit; }
  void Rewind() { position_ = 0; }
  const std::vector<BYTE>& Bytes() const { return bytes_; }
  long References() const { return references_.load(); }

 private:
  std::vector<BYTE> bytes_;
  uint64_t position_ = 0;
  uint64_t limit_ = std::numeric_limits<uint64_t>::max();
  std::atomic<long> references_{0};
};
