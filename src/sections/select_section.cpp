#include "sections/select_section.h"

#include <cmath>

#include "midi/midi_input_router.h"
#include "midi/midi_message.h"
#include "midi/midi_owner.h"
#include "params/mixer_pass.h"
#include "params/state_ids.h"
#include "params/state_registry.h"
#include "params/strip_reset.h"
#include "platform/com_ptr.h"
#include "server/surface_hub.h"

namespace {

constexpr uint16_t kSelectChannel = 15;  // MIDI channel 16
constexpr int kFirstSelectController = 32;
constexpr BYTE kLedGroup = 0x03;
constexpr BYTE kAckCommand = 0x05;
constexpr int32_t kPress = 127;
constexpr DWORD kCurrentStripParam = 18;
// Far beyond any host's strip count, and well inside 32 bits.
constexpr double kHostIndexLimit = 1.0e7;

void Stage(int32_t id, int32_t value) {
  if (CStateRegistry* registry = CStateRegistry::Get()) registry->Stage(id, value);
}

// The host reports its current strip as a float: NaN reads as strip 0, and absurd values are
// bounded before any conversion to an integer.
double HostIndex(float value) {
  if (std::isnan(value)) return 0.0;
  const double index = value;
  if (index > kHostIndexLimit) return kHostIndexLimit;
  return index < -kHostIndexLimit ? -kHostIndexLimit : index;
}

std::unique_ptr<CMidiMessage> MakeSysEx(CMidiOwner* owner, const BYTE* head, DWORD headLength) {
  auto message = std::make_unique<CMidiMessage>(owner);
  message->SetKind(MessageKind::SysEx7);
  const BYTE tail[] = {0xF7};
  message->SetSysexHead(head, headLength);
  message->SetSysexTail(tail, sizeof tail);
  // Sent whenever asked, even with the value sent last.
  message->suppressRepeats = false;
  return message;
}

}  // namespace

CSelectSection::CSelectSection(CMidiOwner* owner, int32_t unitOffset)
    : CRefreshListener(kRefreshBankStates), unitOffset_(unitOffset) {
  const BYTE ackHead[] = {0xF0, 0x7D, 0x00, 0x12, kAckCommand};
  ackMessage_ = MakeSysEx(owner, ackHead, sizeof ackHead);
  for (int i = 0; i < kButtons; ++i) {
    auto button = std::make_unique<CMidiMessage>(owner);
    button->SetKind(MessageKind::ControlChange);
    button->channel = kSelectChannel;
    button->number = static_cast<uint16_t>(kFirstSelectController + i);
    buttons_[static_cast<size_t>(i)] = std::move(button);
    const BYTE ledHead[] = {0xF0, 0x7D, 0x00, 0x12, kLedGroup, static_cast<BYTE>(i)};
    leds_[static_cast<size_t>(i)] = MakeSysEx(owner, ledHead, sizeof ledHead);
  }
  for (auto& button : buttons_) button->AddListener(this);
}

CSelectSection::~CSelectSection() {
  LeaveRefreshSet();
  UnsubscribeAll();
  ReleaseListeners();
}

void CSelectSection::ReleaseListeners() {
  bool removed = false;
  for (auto& button : buttons_) removed = button->RemoveListener(this) == S_OK || removed;
  // A routing pass on another thread may still be delivering a press.
  if (removed)
    if (CMidiOwner* owner = buttons_[0]->Owner()) owner->Router().WaitForPasses();
}

HRESULT CSelectSection::SetUp() {
  if (subscribed_) {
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
  if (value != kPress || !message) return 1;
  const int i = message->number & 0x0F;
  if (i >= kButtons) return 1;
  CSurfaceHub* hub = GetHub();
  if (!hub) return 1;
  const DWORD kind = hub->GetHostStripKind();
  const int64_t index = int64_t{StateValue(kind == 0 ? STATE_TRACK_BANK : STATE_BUS_BANK)} + UnitOffset() + i;
  {
    LockGuard guard(lock_);
    MixerRef mixer;
    if (FAILED(mixer.Result())) return 1;
    DWORD count = 0;
    mixer->GetStripCount(kind, &count);
    if (index < 0 || index >= int64_t{count}) return 1;
  }
  const int32_t d = static_cast<int32_t>(index);

  // SHIFT wins over CTRL, and neither is blocked by the arm-mode keys.
  if (StateValue(STATE_SHIFT) == 1) {
    Stage(STATE_SHIFT_SELECT, d);
    CStripResetChannel::Get().Post({kind, static_cast<DWORD>(d), StripReset::kShiftSelect});
    return 0;
  }
  if (StateValue(STATE_CTRL) == 1) {
    Stage(STATE_CTRL_SELECT, d);
    CStripResetChannel::Get().Post({kind, static_cast<DWORD>(d), StripReset::kCtrlSelect});
    return 0;
  }
  if (StateValue(STATE_ARM_HELD) != 0 || StateValue(STATE_CTRL) != 0 || StateValue(STATE_SHIFT) != 0 ||
      StateValue(STATE_ARM_ALT_HELD) != 0)
    return 1;

  ackMessage_->Send(kPress);
  if (kind != 0) {
    Stage(STATE_SELECTED_BUS, d);
    return 0;
  }
  Stage(STATE_SELECTED_TRACK, d);
  LockGuard guard(lock_);
  MixerRef mixer;
  if (SUCCEEDED(mixer.Result()))
    mixer->SetParam(0, static_cast<DWORD>(d), kCurrentStripParam, 0, static_cast<float>(d), 1);
  return 0;
}

int32_t CSelectSection::OnStateChanged(int32_t, int32_t) {
  CSurfaceHub* hub = GetHub();
  const DWORD kind = hub ? hub->GetHostStripKind() : 0;
  const int32_t offset = UnitOffset();
  LockGuard guard(lock_);
  int64_t b = 0;
  if (kind == 0) {
    float reported = 0.0f;
    MixerRef mixer;
    if (SUCCEEDED(mixer.Result()) && FAILED(mixer->GetParam(0, 0, kCurrentStripParam, 0, &reported))) reported = 0.0f;
    const double hostCurrent = HostIndex(reported);
    b = static_cast<int64_t>(std::trunc(hostCurrent - offset - StateValue(STATE_TRACK_BANK)));
    // The host's selection wins over the surface's.
    if (static_cast<double>(StateValue(STATE_SELECTED_TRACK)) != hostCurrent)
      Stage(STATE_SELECTED_TRACK, static_cast<int32_t>(std::trunc(hostCurrent)));
  } else {
    b = int64_t{StateValue(STATE_SELECTED_BUS)} - offset - StateValue(STATE_BUS_BANK);
  }
  if (b < 0 || b >= kButtons) b = kNoneLit;
  if (b == litIndex_) return 1;
  for (int i = 0; i < kButtons; ++i) leds_[static_cast<size_t>(i)]->Send(i == b ? 127 : 0);
  litIndex_ = static_cast<int32_t>(b);
  return 0;
}

HRESULT CSelectSection::Refresh(DWORD, DWORD cookie) {
  CStateRegistry* registry = CStateRegistry::Get();
  if (cookie != 0 || !subscribed_ || (registry && registry->IsLoading())) return S_FALSE;
  OnStateChanged(0, 0);
  return S_OK;
}

void CSelectSection::SetUnitOffset(int32_t offset) { unitOffset_.store(offset, std::memory_order_release); }

void CSelectSection::ResetOutput() {
  LockGuard guard(lock_);
  litIndex_ = -1;
  ackMessage_->InvalidateSendCache();
  for (auto& led : leds_) led->InvalidateSendCache();
}

int32_t CSelectSection::LitIndex() {
  LockGuard guard(lock_);
  return litIndex_;
}
