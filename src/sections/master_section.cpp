/*
 * Keeps one motor fader bound to the volume of the main output that STATE_MASTER_INDEX names. The
 * first SetUp addresses the two messages, builds the binding on them and then subscribes, so the
 * state's delivery finds a binding to place. Each later change of the state rebinds it through
 * OnStateChanged.
 */
#include "sections/master_section.h"

#include <new>

#include "host/host_access.h"
#include "host/host_numbers.h"
#include "midi/midi_message.h"
#include "midi/midi_owner.h"
#include "params/control_owner.h"
#include "midi/surface_protocol.h"
#include "params/binding_variants.h"
#include "params/state_ids.h"
#include "params/state_registry.h"

namespace {

constexpr int32_t kTouched = 127;
constexpr int32_t kReleased = 0;

}  // namespace

CMasterSection::CMasterSection(CControlOwner* owner)
    : CStateObserver(owner->States()),
      CRefreshListener(kRefreshBankStates, owner->Refreshes()),
      faderMsg_(std::make_unique<CMidiMessage>(owner)),
      faderTouchMsg_(std::make_unique<CMidiMessage>(owner)) {}

// Deliveries and refreshes are cut off before the binding goes, since OnStateChanged uses fader_.
// The binding holds raw pointers to both messages, so it must be destroyed before them.
CMasterSection::~CMasterSection() {
  UnsubscribeAll();
  LeaveRefreshSet();
  fader_.reset();
}

HRESULT CMasterSection::SetUp() {
  if (fader_) {
    faderMsg_->InvalidateSendCache();
    fader_->ResetOutput();
    fader_->ForgetRequest();
    // This call bypasses the registry, so it takes the change lock that a delivery would run
    // under.
    LockGuard change(States().ChangeLock());
    OnStateChanged(STATE_MASTER_INDEX, States().GetStateValue(STATE_MASTER_INDEX));
    return S_OK;
  }
  SurfaceProtocol::SetFader(*faderMsg_, SurfaceProtocol::kMasterFader);
  SurfaceProtocol::SetControl(*faderTouchMsg_, SurfaceProtocol::kMasterFader.Touch());
  try {
    fader_ = std::make_unique<CContinuousBinding>(Refreshes(), faderMsg_.get(), faderMsg_.get(), faderTouchMsg_.get(),
                                                  kTouched, faderTouchMsg_.get(), kReleased);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  // The first delivery binds the fader.
  Subscribe(STATE_MASTER_INDEX);
  return S_OK;
}

int32_t CMasterSection::OnStateChanged(int32_t, int32_t) {
  // Read again: the value given may be older than the one the state holds now.
  const int32_t index = States().GetStateValue(STATE_MASTER_INDEX);
  // A negative index leaves the fader on the output it had.
  if (fader_ && index >= 0) fader_->Bind(StripKind::kMain, static_cast<DWORD>(index), ParamType::kVolume, 0);
  return 0;
}
