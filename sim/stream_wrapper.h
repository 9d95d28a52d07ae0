// A project stream over another: every call goes to the stream it wraps, unless a derived class
// changes it (Read and Write, as a stalling or short-transfer stream does). The derived class says
// how it counts references.
#pragma once

#include "platform/com_types.h"
#include "sim/sim_stream.h"

// Holds the wrapped stream by reference and takes no reference count on it, so that stream must
// outlive the wrapper. AddRef and Release are left undefined, which keeps the class abstract until
// a derived class supplies them. The inner stream numbers only the calls that reach it: an
// override that answers by itself does not advance the count by which SimStream picks its faults.
class StreamWrapper : public IStream {
 public:
  explicit StreamWrapper(SimStream& inner) : inner_(inner) {}
  StreamWrapper(const StreamWrapper&) = delete;
  StreamWrapper& operator=(const StreamWrapper&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    // The question is not passed on: the inner stream would hand out its own pointer, and calls
    // through that would bypass the derived class's overrides.
    if (!SameGuid(iid, IID_IUnknown) && !SameGuid(iid, IID_IStream)) return E_NOINTERFACE;
    *object = static_cast<IStream*>(this);
    // Goes to the derived class's count, not to the inner stream's.
    AddRef();
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Read(void* data, ULONG count, ULONG* read) override {
    return inner_.Read(data, count, read);
  }
  HRESULT STDMETHODCALLTYPE Write(const void* data, ULONG count, ULONG* written) override {
    return inner_.Write(data, count, written);
  }
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override {
    return inner_.Seek(move, origin, position);
  }
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER size) override { return inner_.SetSize(size); }
  HRESULT STDMETHODCALLTYPE CopyTo(IStream* target, ULARGE_INTEGER count, ULARGE_INTEGER* read,
                                   ULARGE_INTEGER* written) override {
    return inner_.CopyTo(target, count, read, written);
  }
  HRESULT STDMETHODCALLTYPE Commit(DWORD flags) override { return inner_.Commit(flags); }
  HRESULT STDMETHODCALLTYPE Revert() override { return inner_.Revert(); }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER count, DWORD type) override {
    return inner_.LockRegion(offset, count, type);
  }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER count, DWORD type) override {
    return inner_.UnlockRegion(offset, count, type);
  }
  HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD flags) override { return inner_.Stat(stat, flags); }
  HRESULT STDMETHODCALLTYPE Clone(IStream** copy) override { return inner_.Clone(copy); }

 protected:
  // Protected, so code outside the hierarchy cannot delete an object through a StreamWrapper
  // pointer.
  virtual ~StreamWrapper() = default;
  SimStream& inner_;
};
