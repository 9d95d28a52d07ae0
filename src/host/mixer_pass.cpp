#include "host/mixer_pass.h"

namespace {
thread_local MixerPass* outermost = nullptr;
}  // namespace

MixerPass::MixerPass(HostAccess& host) : host_(host) {
  if (outermost) return;
  outermost = this;
  outermost_ = true;
}

MixerPass::~MixerPass() {
  if (outermost_) outermost = nullptr;
}

IHostMixer* MixerPass::Acquire() {
  if (!acquired_) {
    mixer_ = host_.Mixer();
    acquired_ = true;
  }
  return mixer_.Get();
}

MixerRef::MixerRef(HostAccess& host) {
  if (outermost && &outermost->host_ == &host) {
    mixer_ = outermost->Acquire();
    return;
  }
  own_ = host.Mixer();
  mixer_ = own_.Get();
}
