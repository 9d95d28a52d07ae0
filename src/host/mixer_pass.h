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
// The outermost pass on this thread. Read at every host call of a pass: in a loaded ELF module
// the default model calls into the loader for each read, the static one is one instruction and
// needs only a pointer's worth of the static space the loader keeps for loaded modules.
#if defined(__ELF__)
extern thread_local MixerPass* outermost __attribute__((tls_model("initial-exec")));
#else
extern thread_local MixerPass* outermost;
#endif
}  // namespace mixer_pass_detail

class MixerPass {
 public:
  explicit MixerPass(HostAccess& host) : host_(host) {
    if (mixer_pass_detail::outermost) return;
    mixer_pass_detail::outermost = this;
    outermost_ = true;
  }
  ~MixerPass() {
    if (!outermost_) return;
    mixer_pass_detail::outermost = nullptr;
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
  bool outermost_ = false;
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
