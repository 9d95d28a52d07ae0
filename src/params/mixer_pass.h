// One host mixer reference for a whole refresh pass or incoming message on a thread, instead of
// an AddRef and a Release around every host call.
//
//   MixerPass pass;              // around the pass: the entry point (refresh, MIDI input)
//   MixerRef mixer;              // in each operation that calls the mixer
//   KX_RETURN_IF_FAILED(mixer.Result());
//   mixer->GetParam(...);
//
// The pass takes its reference from the hub at the first MixerRef inside it (a pass that needs
// no mixer costs no host call) and releases it when it ends. Passes nest: the outermost on the
// thread holds the reference. A MixerRef outside any pass takes a reference of its own.
#pragma once

#include "platform/com_ptr.h"
#include "platform/com_types.h"
#include "server/host_interfaces.h"

class MixerPass {
 public:
  MixerPass();
  ~MixerPass();
  MixerPass(const MixerPass&) = delete;
  MixerPass& operator=(const MixerPass&) = delete;

 private:
  friend class MixerRef;
  // The outermost pass on this thread, or null.
  static MixerPass* Current();
  IHostMixer* Acquire(HRESULT* result);

  bool outermost_ = false;
  bool acquired_ = false;
  HRESULT result_ = E_UNEXPECTED;
  ComPtr<IHostMixer> mixer_;
};

class MixerRef {
 public:
  MixerRef();
  MixerRef(const MixerRef&) = delete;
  MixerRef& operator=(const MixerRef&) = delete;

  // S_OK, or the hub's failure (E_UNEXPECTED without a hub or a mixer); then Get is null.
  HRESULT Result() const { return result_; }
  IHostMixer* Get() const { return mixer_; }
  IHostMixer* operator->() const { return mixer_; }
  explicit operator bool() const { return mixer_ != nullptr; }

 private:
  HRESULT result_ = E_UNEXPECTED;
  IHostMixer* mixer_ = nullptr;
  ComPtr<IHostMixer> own_;
};
