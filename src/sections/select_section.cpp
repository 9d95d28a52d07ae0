/*
 * Turns SEL presses into a selection or a strip reset, and lights the LED that matches the current
 * strip. OnInt adds bank offset, unit offset and key number to find the host strip; OnStateChanged
 * subtracts the same offsets to get back from the strip to an LED. State changes, general
 * refreshes and repeated set-ups all go through OnStateChanged, which sends the LEDs when the lit
 * position differs from litIndex_. ResetOutput must therefore come before a repeated SetUp if the
 * LEDs are to be sent again.
 */
#include "sections/select_section.h"

#include <cmath>

#include "host/host_access.h"
#include "host/host_numbers.h"
#include "host/mixer_pass.h"
#include "midi/midi_input_router.h"
#include "midi/midi_message.h"
#include "midi/midi_owner.h"
#include "params/control_owner.h"
#include "midi/surface_protocol.h"
#include "params/state_ids.h"
#include "params/state_registry.h"
#include "params/strip_reset.h"
#include "platform/com_ptr.h"

namespace {

using namespace SurfaceProtocol;

constexpr int32_t kPress = 127;
// Far beyond any host's strip count, and well inside 32 bits.
constexpr double kHostIndexLimit = 1.0e7;

// The host reports its current strip as a float: NaN reads as strip 0, and absurd values are
// bounded before any conversion to an integer.
double HostIndex(float value) {
  // NaN compares false with both limits below, so without this test it would reach the integer
  // conversion.
  if (std::isnan(value)) return 0.0;
  const double index = value;
  if (index > kHostIndexLimit) return kHostIndexLimit;
  return index < -kHostIndexLimit ? -kHostIndexLimit : index;
}

void SetSysEx(CMidiMessage& message, LedAddress address) {
  SetLed(message, address);
  // Sent whenever asked, even with the value sent last.
  message.suppressRepeats = false;
}

}  // namespace

CSelectSection::CSelectSection(CControlOwner* owner, int32_t unitOffset)
    : CIntListener(owner->Refreshes().Order()),
      CStateObserver(owner->States()),
      CRefreshListener(kRefreshBankStates, owner->Refreshes()),
      messages_(owner),
      host_(owner->Host()),
      resets_(owner->StripResets()),
      unitOffset_(unitOffset) {
  SetSysEx(Ack(), kSelectionAcknowledge);
  for (int i = 0; i < kButtons; ++i) {
    SetControl(Button(i), SelectKey(i));
    SetSysEx(Led(i), SelectLed(i));
  }
  // Listening starts once all messages have their addresses, because OnInt finds the key from the
  // message's number.
  for (int i = 0; i < kButtons; ++i) Button(i).AddListener(this);
}

CSelectSection::~CSelectSection() {
  LeaveRefreshSet();
  UnsubscribeAll();
  ReleaseListeners();
}

void CSelectSection::ReleaseListeners() {
  bool removed = false;
  // RemoveListener stands before the ||, so it runs for every button even after one removal has
  // succeeded.
  for (int i = 0; i < kButtons; ++i) removed = Button(i).RemoveListener(this) == S_OK || removed;
  // A routing pass on another thread may still be delivering a press.
  if (removed)
    if (CMidiOwner* owner = Button(0).Owner()) owner->Router().WaitForPasses();
}

HRESULT CSelectSection::SetUp() {
  if (subscribed_) {
    // The ids are ignored by OnStateChanged, which reads all states afresh.
    OnStateChanged(0, 0);
    return S_OK;
  }
  Subscribe(STATE_TRACK_BANK);
  Subscribe(STATE_SELECTED_TRACK);
  Subscribe(STATE_BUS_BANK);
  Subscribe(STATE_SELECTED_BUS);
  subscribed_ = true;
  return S_OK;
}

HRESULT CSelectSection::OnInt(CMidiMessage* message, int32_t value) {
  if (value != kPress || !message) return S_FALSE;
  const int i = SelectKeyCell(message->number);
  if (i >= kButtons) return S_FALSE;
  const DWORD kind = ShownHostStripKind(States());
  // The sum is made in 64 bits so that large offsets cannot overflow before the range check. With
  // bank 16, unit offset 8 and the fourth key (i = 3), the strip is 27.
  const int64_t index =
      int64_t{States().GetStateValue(kind == StripKind::kTrack ? STATE_TRACK_BANK : STATE_BUS_BANK)} + UnitOffset() + i;
  {
    // The block ends before any state is staged or reset posted, so lock_ covers just the mixer
    // call.
    LockGuard guard(lock_);
    const MixerRef mixer(host_);
    if (!mixer) return S_FALSE;
    // Starting from 0 means that a call which sets no count leaves every index out of range, and
    // the press is ignored.
    DWORD count = 0;
    mixer->GetStripCount(kind, &count);
    if (index < 0 || index >= int64_t{count}) return S_FALSE;
  }
  const int32_t d = static_cast<int32_t>(index);

  // SHIFT wins over CTRL, and neither is blocked by the arm-mode keys.
  if (States().GetStateValue(STATE_SHIFT) == 1) {
    States().Stage(STATE_SHIFT_SELECT, d);
    resets_.Post({kind, static_cast<DWORD>(d), StripReset::kShiftSelect});
    return S_OK;
  }
  if (States().GetStateValue(STATE_CTRL) == 1) {
    States().Stage(STATE_CTRL_SELECT, d);
    resets_.Post({kind, static_cast<DWORD>(d), StripReset::kCtrlSelect});
    return S_OK;
  }
  // A modifier value of exactly 1 was handled above; other non-zero values, like a held arm-mode
  // key, make the press do nothing.
  if (States().GetStateValue(STATE_ARM_HELD) != 0 || States().GetStateValue(STATE_CTRL) != 0 || States().GetStateValue(STATE_SHIFT) != 0 ||
      States().GetStateValue(STATE_ARM_ALT_HELD) != 0)
    return S_FALSE;

  Ack().Send(kPress);
  // A bus selection lives in the surface's state alone, while a track selection is also written to
  // the host below.
  if (kind != StripKind::kTrack) {
    States().Stage(STATE_SELECTED_BUS, d);
    return S_OK;
  }
  States().Stage(STATE_SELECTED_TRACK, d);
  LockGuard guard(lock_);
  if (const MixerRef mixer{host_})
    mixer->SetParam(StripKind::kTrack, static_cast<DWORD>(d), ParamType::kCurrentStrip, 0, static_cast<float>(d),
                    TouchMode::kSwitch);
  return S_OK;
}

int32_t CSelectSection::OnStateChanged(int32_t, int32_t) {
  const DWORD kind = ShownHostStripKind(States());
  const int32_t offset = UnitOffset();
  LockGuard guard(lock_);
  int64_t b = 0;
  if (kind == StripKind::kTrack) {
    float reported = 0.0f;
    const MixerRef mixer(host_);
    // Without a mixer, or when the read fails, the host's current strip counts as strip 0.
    if (mixer && FAILED(mixer->GetParam(StripKind::kTrack, 0, ParamType::kCurrentStrip, 0, &reported))) reported = 0.0f;
    const double hostCurrent = HostIndex(reported);
    // This inverts the sum in OnInt: current strip 27, unit offset 8 and bank 16 give LED 3. A
    // strip below this unit's range gives a negative number.
    b = static_cast<int64_t>(std::trunc(hostCurrent - offset - States().GetStateValue(STATE_TRACK_BANK)));
    // The host's selection wins over the surface's.
    if (static_cast<double>(States().GetStateValue(STATE_SELECTED_TRACK)) != hostCurrent)
      States().Stage(STATE_SELECTED_TRACK, static_cast<int32_t>(std::trunc(hostCurrent)));
  } else {
    b = int64_t{States().GetStateValue(STATE_SELECTED_BUS)} - offset - States().GetStateValue(STATE_BUS_BANK);
  }
  // Every position outside the unit becomes the same value, so a move between two strips elsewhere
  // sends nothing. That value, 8, matches no i in the loop below and darkens all eight LEDs.
  if (b < 0 || b >= kButtons) b = kNoneLit;
  if (b == litIndex_) return S_FALSE;
  for (int i = 0; i < kButtons; ++i) Led(i).Send(i == b ? 127 : 0);
  litIndex_ = static_cast<int32_t>(b);
  return 0;
}

HRESULT CSelectSection::Refresh(DWORD, DWORD cookie) {
  // Before set-up there is nothing to follow, and while a project loads the LEDs are left as they
  // are.
  if (cookie != 0 || !subscribed_ || States().IsLoading()) return S_FALSE;
  OnStateChanged(0, 0);
  return S_OK;
}

void CSelectSection::SetUnitOffset(int32_t offset) { unitOffset_.store(offset, std::memory_order_release); }

void CSelectSection::ResetOutput() {
  LockGuard guard(lock_);
  // The value -1 never equals a computed position (0 to 8), so the next OnStateChanged cannot
  // return early.
  litIndex_ = -1;
  Ack().InvalidateSendCache();
  for (int i = 0; i < kButtons; ++i) Led(i).InvalidateSendCache();
}

int32_t CSelectSection::LitIndex() {
  LockGuard guard(lock_);
  return litIndex_;
}
