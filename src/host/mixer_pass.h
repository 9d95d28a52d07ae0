// One host mixer reference for a whole refresh pass or incoming message on a thread, instead of
// a reference taken and released around every host call.
//
//   MixerPass pass(host);        // around the pass, at the entry point (refresh, MIDI input)
//   const MixerRef mixer(host);  // in each operation that calls the mixer
//   if (!mixer) return E_UNEXPECTED;
//   mixer->GetParam(...);
//
// The pass takes its reference at the first MixerRef inside it (a pass that needs no mixer costs
// no host call) and releases it when it ends. Passes nest: the outermost on the thread holds the
// reference. A MixerRef outside a pass, or for another host, takes a reference of its own.
//
// The outermost pass is also what keeps the objects of the pass alive: a host call inside it may
// release a surface object the pass still walks, so such a last release is deferred to its end.
#pragma once

#include <memory>
#include <vector>

#include "host/host_access.h"
#include "platform/com_ptr.h"

class MixerPass;

namespace mixer_pass_detail {
// The outermost pass on this thread. The default model, which a module loaded at run time may
// use however many modules the host loads; the build reads it through descriptors.
extern thread_local MixerPass* outermost;
}  // namespace mixer_pass_detail

class MixerPass {
 public:
  explicit MixerPass(HostAccess& host) : host_(host) {
    MixerPass*& outermost = mixer_pass_detail::outermost;
    if (outermost) return;
    outermost = this;
    slot_ = &outermost;
  }
  ~MixerPass() {
    if (!slot_) return;
    *slot_ = nullptr;
    if (deferred_) DestroyDeferred();
  }
  MixerPass(const MixerPass&) = delete;
  MixerPass& operator=(const MixerPass&) = delete;

  // Inside a pass on this thread: queues destroy(object) for the end of the outermost pass
  // (once per object) and answers true. Outside any pass: false, the caller destroys it now.
  static bool DeferDestruction(void* object, void (*destroy)(void*));

 private:
  friend class MixerRef;
  IHostMixer* Acquire();
  void DestroyDeferred();

  struct Deferred {
    void* object;
    void (*destroy)(void*);
  };

  HostAccess& host_;
  // This thread's slot while this pass is the outermost, kept because in a loaded module every
  // lookup of a thread-local is a call.
  MixerPass** slot_ = nullptr;
  bool acquired_ = false;
  ComPtr<IHostMixer> mixer_;
  // Made only when something is deferred, so a pass costs no allocation.
  std::unique_ptr<std::vector<Deferred>> deferred_;
};

class MixerRef {
 public:
  explicit MixerRef(HostAccess& host) {
    MixerPass* pass = mixer_pass_detail::outermost;
    if (pass && &pass->host_ == &host) {
      mixer_ = pass->acquired_ ? pass->mixer_.Get() : pass->Acquire();
      return;
    }
    TakeOwn(host);
  }
  MixerRef(const MixerRef&) = delete;
  MixerRef& operator=(const MixerRef&) = delete;

  // Null while the host holds no mixer.
  IHostMixer* Get() const { return mixer_; }
  IHostMixer* operator->() const { return mixer_; }
  explicit operator bool() const { return mixer_ != nullptr; }

 private:
  void TakeOwn(HostAccess& host);

  ComPtr<IHostMixer> own_;
  IHostMixer* mixer_ = nullptr;
};
