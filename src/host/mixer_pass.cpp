#include "host/mixer_pass.h"

#include <algorithm>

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

bool MixerPass::DeferDestruction(void* object, void (*destroy)(void*)) {
  MixerPass* pass = mixer_pass_detail::outermost;
  if (!pass || !object || !destroy) return false;
  try {
    if (!pass->deferred_) pass->deferred_ = std::make_unique<std::vector<Deferred>>();
    std::vector<Deferred>& list = *pass->deferred_;
    // An object handed out and released again inside the pass reaches here twice.
    if (std::none_of(list.begin(), list.end(), [object](const Deferred& d) { return d.object == object; }))
      list.push_back({object, destroy});
    return true;
  } catch (...) {
    return false;  // out of memory inside Release: nothing better than destroying it now
  }
}

void MixerPass::DestroyDeferred() {
  // Each destruction runs outside any pass and may release further objects: those go at once.
  std::unique_ptr<std::vector<Deferred>> list = std::move(deferred_);
  for (const Deferred& d : *list) d.destroy(d.object);
}
