#include "host/mixer_pass.h"

namespace mixer_pass_detail {
thread_local MixerPass* outermost = nullptr;
}  // namespace mixer_pass_detail

IHostMixer* MixerPass::Acquire() {
  if (!acquired_) {
    mixer_ = host_.Mixer();
    acquired_ = true;
  }
  return mixer_.Get();
}

void MixerRef::TakeOwn(HostAccess& host) {
  own_ = host.Mixer();
  mixer_ = own_.Get();
}
