// Passes a stream through and counts the bytes read and written, for the trace of Load and Save.
// Lives on the stack for one call: it is never handed out beyond it, so it counts no references.
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/com_types.h"

class CountingStream final : public IStream {
 public:
  explicit CountingStream(IStream* inner) : inner_(inner) {}
  // Also keeps the first `capacity` bytes read, in the order they were read, in `capture`.
  CountingStream(IStream* inner, uint8_t* capture, ULONG capacity)
      : inner_(inner), capture_(capture), capacity_(capacity) {}

  ULONG Moved() const { return moved_; }
  ULONG Captured() const { return moved_ < capacity_ ? moved_ : capacity_; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override { return inner_->QueryInterface(iid, object); }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE Read(void* data, ULONG count, ULONG* read) override {
    ULONG done = 0;
    const HRESULT hr = inner_->Read(data, count, &done);
    if (capture_ && moved_ < capacity_ && data) {
      // Never more than the caller's buffer holds, whatever the stream claims.
      const ULONG valid = done < count ? done : count;
      const ULONG kept = valid < capacity_ - moved_ ? valid : capacity_ - moved_;
      std::memcpy(capture_ + moved_, data, kept);
      if (kept < capacity_ - moved_ && valid < done) capacity_ = moved_ + kept;  // the rest is unknown
    }
    moved_ += done;
    if (read) *read = done;
    return hr;
  }
  HRESULT STDMETHODCALLTYPE Write(const void* data, ULONG count, ULONG* written) override {
    ULONG done = 0;
    const HRESULT hr = inner_->Write(data, count, &done);
    moved_ += done;
    if (written) *written = done;
    return hr;
  }
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override {
    return inner_->Seek(move, origin, position);
  }
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER size) override { return inner_->SetSize(size); }
  HRESULT STDMETHODCALLTYPE CopyTo(IStream* target, ULARGE_INTEGER count, ULARGE_INTEGER* read,
                                   ULARGE_INTEGER* written) override {
    return inner_->CopyTo(target, count, read, written);
  }
  HRESULT STDMETHODCALLTYPE Commit(DWORD flags) override { return inner_->Commit(flags); }
  HRESULT STDMETHODCALLTYPE Revert() override { return inner_->Revert(); }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER count, DWORD type) override {
    return inner_->LockRegion(offset, count, type);
  }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER count, DWORD type) override {
    return inner_->UnlockRegion(offset, count, type);
  }
  HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD flags) override { return inner_->Stat(stat, flags); }
  HRESULT STDMETHODCALLTYPE Clone(IStream** copy) override { return inner_->Clone(copy); }

 private:
  IStream* const inner_;
  uint8_t* const capture_ = nullptr;
  ULONG capacity_ = 0;
  ULONG moved_ = 0;
};
