/*
 * Clears record arm on the tracks when one key is pressed while STATE_SHIFT is 1. The constructor
 * points a private message at that key, SetUp joins it as listener, and OnInt filters what
 * arrives.
 */
#include "sections/arm_safe_button.h"

#include "host/host_access.h"
#include "host/host_numbers.h"
#include "host/host_operations.h"
#include "midi/midi_input_router.h"
#include "midi/midi_message.h"
#include "midi/midi_owner.h"
#include "params/control_owner.h"
#include "midi/surface_protocol.h"
#include "params/state_ids.h"
#include "params/state_registry.h"

CArmSafeButton::CArmSafeButton(CControlOwner* owner)
    : CIntListener(owner->Refreshes().Order()),
      host_(owner->Host()),
      states_(owner->States()), keyMsg_(std::make_unique<CMidiMessage>(owner)) {
  SurfaceProtocol::SetControl(*keyMsg_, SurfaceProtocol::kArmKey);
}

CArmSafeButton::~CArmSafeButton() {
  // A routing pass on another thread may still be delivering a press.
  if (keyMsg_->RemoveListener(this) == S_OK)
    if (CMidiOwner* owner = keyMsg_->Owner()) owner->Router().WaitForPasses();
}

HRESULT CArmSafeButton::SetUp() {
  // The check lets SetUp run again without one press being delivered twice.
  if (!keyMsg_->HasListener(this)) keyMsg_->AddListener(this);
  return S_OK;
}

HRESULT CArmSafeButton::OnInt(CMidiMessage* message, int32_t value) {
  // Tests the value first, so a release (0) never reaches the host.
  if (value == 0 || message != keyMsg_.get() || states_.GetStateValue(STATE_SHIFT) != 1) return S_FALSE;
  return ClearParamOnAllTracks(host_, ParamType::kRecordArm);
}
