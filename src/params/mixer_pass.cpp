/*
 * Hands out the hub's mixer through a thread-local pointer to the outermost pass: a MixerRef
 * borrows that pass's reference, or owns one when there is none.
 */
#include "params/mixer_pass.h"

#include "server/surface_hub.h"

namespace {
thread_local MixerPass* outermost = nullptr;

HRESULT MixerFromHub(ComPtr<IHostMixer>& mixer) {
  CSurfaceHub* hub = GetHub();
  if (!hub) return E_UNEXPECTED;
  return hub->GetMixer(mixer.ReleaseAndGetAddressOf());
}
}  // namespace

MixerPass::MixerPass() {
  if (outermost) return;
  outermost = this;
  outermost_ = true;
}

MixerPass::~MixerPass() {
  if (outermost_) outermost = nullptr;
}

MixerPass* MixerPass::Current() { return outermost; }

IHostMixer* MixerPass::Acquire(HRESULT* result) {
  // A failure is kept like a success, so the hub is asked once per pass.
  if (!acquired_) {
    result_ = MixerFromHub(mixer_);
    acquired_ = true;
  }
  *result = result_;
  return mixer_.Get();
}

MixerRef::MixerRef() {
  if (MixerPass* pass = MixerPass::Current()) {
    mixer_ = pass->Acquire(&result_);
    return;
  }
  result_ = MixerFromHub(own_);
  mixer_ = own_.Get();
}
