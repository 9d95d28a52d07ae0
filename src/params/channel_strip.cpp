/*
 * Decides what the five controls of a strip drive and keeps them bound to the host strip shown.
 * SetUp builds the bindings and subscribes to the states; after that a state change enters through
 * OnStateChanged and a new host strip through SetStrip and Apply. Both end in the same Rebind
 * rules, which read the current states and the send index and bind afresh. Refresh writes the name
 * and the knob's value to the display, while a reset sets a parameter directly. The bindings are
 * destroyed only after the strip has left its reset channel, refresh set and states.
 */
#include "params/channel_strip.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>
#include <utility>

#include "display/strip_display.h"
#include "host/host_operations.h"
#include "host/host_access.h"
#include "host/host_numbers.h"
#include "host/mixer_pass.h"
#include "midi/midi_owner.h"
#include "params/control_owner.h"
#include "midi/surface_protocol.h"
#include "params/binding_variants.h"
#include "params/state_ids.h"
#include "params/state_registry.h"
#include "params/value_text_fit.h"
#include "platform/com_ptr.h"

namespace {

using namespace SurfaceProtocol;

// The mute button's second switch.
constexpr DWORD kSecondSwitch = ParamType::kInputEcho;
// Assignment 0 is pan and 1 to 8 are sends numbered from 0, so assignment 3 binds send 2.
constexpr int32_t kLastAssign = 8;
constexpr float kPanCentre = 0.5f;
constexpr float kLevelHome = 0.795f;
constexpr char kBlankCell[] = "      ";
constexpr DWORD kNameCapacity = 64;
// Room for the value text GetValueText hands out (7 characters and a NUL).
constexpr DWORD kValueCapacity = 8;

bool IsSendAssign(int32_t assign) { return assign >= 1 && assign <= kLastAssign; }

template <typename Binding, typename... Args>
std::unique_ptr<Binding> MakeBinding(Args&&... args) {
  try {
    return std::make_unique<Binding>(std::forward<Args>(args)...);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// Appends a prefix and a fitted value text to a cell.
void ComposeCell(char* cell, const char* prefix, char* value, std::size_t width) {
  // The copy below takes width + 1 bytes, so the fitted text must fill width characters and end in
  // a NUL. A two-character prefix with width 4 needs 2 + 4 + 1 = 7 bytes in cell.
  FitValueText(value, width);
  const std::size_t prefixLength = std::strlen(prefix);
  std::memcpy(cell, prefix, prefixLength);
  std::memcpy(cell + prefixLength, value, width + 1);
}

}  // namespace

// ---- CStripBase ----

CStripBase::CStripBase(int32_t cell, DWORD stripNumber, CRefreshListenerSet& refreshes, CStateRegistry& states)
    : CRefreshListener(kRefreshBindings, refreshes), CStateObserver(states), stripNumber_(stripNumber), cell_(cell) {
  bindings_.reserve(5);
}

// A channel strip has already done both in its own destructor, before its bindings went; this
// covers strips that did not.
CStripBase::~CStripBase() {
  LeaveRefreshSet();
  UnsubscribeAll();
}

HRESULT CStripBase::Refresh(DWORD, DWORD) { return S_OK; }

HRESULT CStripBase::SetUp() { return S_OK; }

void CStripBase::AttachDisplay(CStripDisplay* display) {
  // Waits for a refresh of this strip that may still be writing to the display attached before.
  LockGuard guard(lock_);
  display_.store(display, std::memory_order_release);
}

HRESULT CStripBase::SetStrip(DWORD kind, DWORD number) {
  // Kind, number and bindings change under one hold of lock_, so no refresh sees the new strip
  // with old bindings. Apply and Rebind take the lock again, so it has to be re-entrant.
  LockGuard guard(lock_);
  stripKind_ = kind;
  stripNumber_ = number;
  return Apply();
}

int32_t CStripBase::Apply() {
  LockGuard guard(lock_);
  int32_t result = 0;
  for (CParamBinding* binding : bindings_) {
    result = Rebind(binding);
    if (result != S_OK && binding->SetStrip(stripKind_, stripNumber_) != S_OK) result = S_FALSE;
  }
  return result;
}

int32_t CStripBase::Rebind(CParamBinding* binding) { return binding ? S_FALSE : E_UNEXPECTED; }

DWORD CStripBase::StripKind() {
  LockGuard guard(lock_);
  return stripKind_;
}

DWORD CStripBase::StripNumber() {
  LockGuard guard(lock_);
  return stripNumber_;
}

void CStripBase::AddBinding(CParamBinding* binding) {
  LockGuard guard(lock_);
  // A null or repeated pointer is dropped. Entries are never removed, so a binding must stay alive
  // as long as Apply can run.
  if (binding && std::find(bindings_.begin(), bindings_.end(), binding) == bindings_.end())
    bindings_.push_back(binding);
}

// ---- CChannelStrip ----

CChannelStrip::CChannelStrip(int32_t cell, DWORD stripNumber, CControlOwner& owner)
    : CStripBase(cell, stripNumber, owner.Refreshes(), owner.States()),
      faderMsg_(&owner),
      touchMsg_(&owner),
      knobMsg_(&owner),
      muteMsg_(&owner),
      muteLed_(&owner),
      soloMsg_(&owner),
      soloLed_(&owner),
      selectMsg_(&owner),
      recordLed_(&owner),
      resets_(owner.StripResets()) {
  // A reset can arrive from here on; until SetUp has built the bindings, OnStripReset finds no
  // control and returns.
  resets_.Join(this);
}

CChannelStrip::~CChannelStrip() {
  // Nothing may reach the strip while its bindings go: no reset, refresh or notification.
  resets_.Leave(this);
  LeaveRefreshSet();
  UnsubscribeAll();
  std::unique_ptr<CParamBinding> gone[5];
  {
    // After this the members are null for anyone who still gets lock_. The bindings point at the
    // message templates, which are members and outlive this body.
    LockGuard guard(lock_);
    gone[0] = std::move(fader_);
    gone[1] = std::move(knob_);
    gone[2] = std::move(recordButton_);
    gone[3] = std::move(muteButton_);
    gone[4] = std::move(soloButton_);
  }
  // Outside lock_: a binding leaving the refresh set waits for a walk that may want lock_.
  for (auto& binding : gone) binding.reset();
}

namespace {
// In the order the rules first run.
constexpr int32_t kSubscribedStates[] = {
    STATE_FLIP,       STATE_CTRL,         STATE_ENCODER_ASSIGN, STATE_SEND_KEY_1,   STATE_SEND_KEY_2, STATE_SEND_KEY_3,
    STATE_SEND_KEY_4, STATE_SEND_KEY_5,   STATE_SEND_KEY_6,     STATE_SEND_KEY_7,   STATE_SEND_KEY_8, STATE_FINE,
    STATE_SHIFT,      STATE_SHIFT_SELECT, STATE_CTRL_SELECT,    STATE_ARM_ALT_HELD, STATE_ARM_HELD,
};
}  // namespace

// A strip set up again binds and runs its rules in the order of its first set-up, so that the
// hardware is redrawn byte for byte as after the first Connect.
HRESULT CChannelStrip::SetUpAgain() {
  {
    // The record button is not bound here: its own rule binds it once the arm states are delivered
    // below.
    LockGuard guard(lock_);
    knob_->Bind(stripKind_, stripNumber_, ParamType::kPan, 0);
    soloButton_->SetActive(1);
    soloButton_->Bind(stripKind_, stripNumber_, ParamType::kSolo, 0);
    muteButton_->SetActive(1);
    muteButton_->Bind(stripKind_, stripNumber_, ParamType::kMute, 0);
    fader_->Bind(stripKind_, stripNumber_, ParamType::kVolume, 0);
  }
  // Subscribing to a state already held does nothing, so without this no first delivery would come
  // and no rule would run.
  UnsubscribeAll();
  SubscribeGathered();
  return S_OK;
}

void CChannelStrip::SubscribeGathered() {
  LockGuard change(States().ChangeLock());
  gathering_ = true;
  ReserveSubscriptions(std::size(kSubscribedStates));
  // With only send key 3 held, its delivery first makes the fader, knob and mute rebinds gathered
  // so far with index 9, then stores 2 and gathers four controls. Key 4, delivering 0, makes those
  // with index 2 before the index returns to 9. The order of the table therefore decides which
  // index a rule reads.
  for (int32_t id : kSubscribedStates) Subscribe(id);
  gathering_ = false;
  RebindGathered();
}

void CChannelStrip::RebindOrGather(uint8_t which) {
  if (gathering_) {
    // Bits merge: STATE_FLIP and STATE_ENCODER_ASSIGN both ask for fader and knob (2 | 4 = 6), and
    // the two are rebound once.
    gathered_ |= which;
    return;
  }
  LockGuard guard(lock_);
  RebindEach(which);
}

void CChannelStrip::RebindGathered() {
  const uint8_t due = gathered_;
  gathered_ = 0;
  if (!due) return;
  LockGuard guard(lock_);
  RebindEach(due);
}

void CChannelStrip::RebindEach(uint8_t which) {
  if (which & kRecord) RebindRecord();
  if (which & kFader) RebindFader();
  if (which & kKnob) RebindKnob();
  if (which & kMute) RebindMute();
  if (which & kSolo) RebindSolo();
}

HRESULT CChannelStrip::SetUp() {
  const int c = Cell();
  if (Knob() && RecordButton() && SoloButton() && MuteButton() && Fader()) return SetUpAgain();

  if (!Knob()) {
    SetControl(knobMsg_, StripKnob(c));
    auto knob = MakeBinding<CContinuousBinding>(Refreshes(), &knobMsg_, nullptr, nullptr, -1, nullptr, -1);
    if (!knob) return E_OUTOFMEMORY;
    knob->SetInputMode(CMidiListener::kRelativeTwosComplement);
    // As 7-bit two's complement 1 is +1 and 127 is 127 - 128 = -1. SetKnobStep rewrites these two
    // entries when STATE_SHIFT or STATE_FINE is delivered.
    knob->SetTableStep(1, 1);
    knob->SetTableStep(127, -1);
    // Bound and added under one hold: a SetStrip on another thread either comes first, and its
    // number is read here, or comes later and finds the knob in the set.
    LockGuard guard(lock_);
    knob->Bind(stripKind_, stripNumber_, ParamType::kPan, 0);
    knob_ = std::move(knob);
    AddBinding(knob_.get());
  }

  if (!RecordButton()) {
    SetControl(selectMsg_, SelectKey(c));
    SetLed(recordLed_, RecordLed(c));
    // On and off share the value 127, so the button toggles; one LED message serves both states,
    // with 127 for on and 0 for off. The binding gets no parameter here: RebindRecord gives it one
    // when the arm states are delivered.
    auto record = MakeBinding<CArmSwitchBinding>(Refreshes(), &selectMsg_, 127, 127, &recordLed_, 127, &recordLed_, 0);
    if (!record) return E_OUTOFMEMORY;
    LockGuard guard(lock_);
    recordButton_ = std::move(record);
    AddBinding(recordButton_.get());
  }

  if (!SoloButton()) {
    SetControl(soloMsg_, SoloKey(c));
    SetLed(soloLed_, SoloLed(c));
    auto solo = MakeBinding<CSwitchBinding>(Refreshes(), &soloMsg_, 127, 127, &soloLed_, 127, &soloLed_, 0);
    if (!solo) return E_OUTOFMEMORY;
    LockGuard guard(lock_);
    solo->SetActive(1);
    solo->Bind(stripKind_, stripNumber_, ParamType::kSolo, 0);
    soloButton_ = std::move(solo);
    AddBinding(soloButton_.get());
  }

  if (!MuteButton()) {
    SetControl(muteMsg_, MuteKey(c));
    SetLed(muteLed_, MuteLed(c));
    auto mute = MakeBinding<CSwitchBinding>(Refreshes(), &muteMsg_, 127, 127, &muteLed_, 127, &muteLed_, 0);
    if (!mute) return E_OUTOFMEMORY;
    LockGuard guard(lock_);
    mute->SetActive(1);
    mute->Bind(stripKind_, stripNumber_, ParamType::kMute, 0);
    muteButton_ = std::move(mute);
    AddBinding(muteButton_.get());
  }

  if (!Fader()) {
    SetFader(faderMsg_, StripFader(c));
    SetControl(touchMsg_, StripFader(c).Touch());
    // The fader's own message is also its feedback, so the motor follows the host and soft
    // takeover stays off. Touch and release are one message told apart by 127 and 0.
    auto fader = MakeBinding<CFaderBinding>(Refreshes(), &faderMsg_, &faderMsg_, &touchMsg_, 127, &touchMsg_, 0);
    if (!fader) return E_OUTOFMEMORY;
    LockGuard guard(lock_);
    fader->Bind(stripKind_, stripNumber_, ParamType::kVolume, 0);
    fader_ = std::move(fader);
    AddBinding(fader_.get());
  }

  // Not under lock_: each first delivery runs the state rules, which take it under the state's
  // lock. Subscribing again does nothing.
  SubscribeGathered();
  return S_OK;
}

int32_t CChannelStrip::Rebind(CParamBinding* binding) {
  if (!binding) return E_UNEXPECTED;
  LockGuard guard(lock_);
  if (binding == fader_.get()) {
    RebindFader();
  } else if (binding == knob_.get()) {
    RebindKnob();
  } else if (binding == recordButton_.get()) {
    RebindRecord();
  } else if (binding == muteButton_.get()) {
    RebindMute();
  } else if (binding == soloButton_.get()) {
    RebindSolo();
  }
  return 0;
}

void CChannelStrip::RebindFader() {
  if (!fader_) return;
  const DWORD k = stripKind_;
  const DWORD n = stripNumber_;
  // Unflipped, the fader is the volume. Flipped, it takes over from the knob: assignment 0 gives
  // pan, assignment 3 the level of send 2.
  if (States().GetStateValue(STATE_FLIP) != 1) {
    fader_->SetActive(1);
    fader_->SetFlipped(0);
    fader_->Bind(k, n, ParamType::kVolume, 0);
    return;
  }
  fader_->SetFlipped(1);
  const int32_t assign = States().GetStateValue(STATE_ENCODER_ASSIGN);
  if (assign == 0) {
    fader_->SetActive(1);
    fader_->Bind(k, n, ParamType::kPan, 0);
    return;
  }
  if (!IsSendAssign(assign)) return;
  // A track of the other kind has no sends.
  if (TrackFlagSet(Host(), k, n)) {
    // The old coordinates stay in the inactive fader; each path here that binds it activates it
    // first.
    fader_->SetActive(0);
    return;
  }
  fader_->SetActive(1);
  fader_->Bind(k, n, ParamType::kSendLevel, static_cast<DWORD>(assign - 1));
}

void CChannelStrip::RebindKnob() {
  if (!knob_) return;
  const DWORD k = stripKind_;
  const DWORD n = stripNumber_;
  if (States().GetStateValue(STATE_FLIP) == 1) {
    knob_->Bind(k, n, ParamType::kVolume, 0);
    return;
  }
  const int32_t assign = States().GetStateValue(STATE_ENCODER_ASSIGN);
  if (assign == 0) {
    knob_->Bind(k, n, ParamType::kPan, 0);
    return;
  }
  if (!IsSendAssign(assign)) return;
  const int32_t send = sendIndex_.load(std::memory_order_relaxed);
  // A held send key outranks the assigned send: with assignment 1 and key 3 held, the knob drives
  // the pan of send 2, not the level of send 0.
  if (send != kNoSend) {
    knob_->Bind(k, n, ParamType::kSendPan, static_cast<DWORD>(send));
    return;
  }
  knob_->Bind(k, n, ParamType::kSendLevel, static_cast<DWORD>(assign - 1));
}

void CChannelStrip::RebindRecord() {
  if (!recordButton_) return;
  // Tested first, so it wins when both arm states are 1. Number 1 makes the binding act on every
  // armable parameter of the strip, while number 0 leaves it a plain switch.
  if (States().GetStateValue(STATE_ARM_ALT_HELD) == 1) {
    recordButton_->Bind(stripKind_, stripNumber_, ParamType::kRecordArm, 1);
    recordButton_->SetInputEnabled(1);
    return;
  }
  recordButton_->Bind(stripKind_, stripNumber_, ParamType::kRecordArm, 0);
  // The select button arms only while an arm-mode key is held; the LED always shows the arm.
  recordButton_->SetInputEnabled(States().GetStateValue(STATE_ARM_HELD) == 1 ? 1 : 0);
}

void CChannelStrip::RebindSolo() {
  if (!soloButton_) return;
  const int32_t send = sendIndex_.load(std::memory_order_relaxed);
  // Under flip a held send key does not take over the solo button, which stays on the strip's
  // solo; RebindMute follows the same rule.
  if (send != kNoSend && States().GetStateValue(STATE_FLIP) != 1) {
    soloButton_->Bind(stripKind_, stripNumber_, ParamType::kSendEnable, static_cast<DWORD>(send));
    return;
  }
  soloButton_->Bind(stripKind_, stripNumber_, ParamType::kSolo, 0);
}

void CChannelStrip::RebindMute() {
  if (!muteButton_) return;
  const DWORD k = stripKind_;
  const DWORD n = stripNumber_;
  const int32_t send = sendIndex_.load(std::memory_order_relaxed);
  if (send != kNoSend && States().GetStateValue(STATE_FLIP) != 1) {
    muteButton_->Bind(k, n, ParamType::kSendMute, static_cast<DWORD>(send));
    return;
  }
  if (States().GetStateValue(STATE_CTRL) == 1) {
    muteButton_->Bind(k, n, kSecondSwitch, 0);
    return;
  }
  // While the second switch is on, the button stays on it so that it can be turned off.
  float second = 0.0f;
  const MixerRef mixer(Host());
  // Without a mixer, or when the read fails, the button falls back to mute. A value of exactly 0.5
  // counts as on.
  const bool secondOn = mixer && SUCCEEDED(mixer->GetParam(k, n, kSecondSwitch, 0, &second)) && second >= 0.5f;
  muteButton_->Bind(k, n, secondOn ? kSecondSwitch : ParamType::kMute, 0);
}

void CChannelStrip::SetKnobStep(int32_t extra) {
  LockGuard guard(lock_);
  if (!knob_) return;
  knob_->SetTableStep(1, extra);
  knob_->SetTableStep(127, -extra);
}

int32_t CChannelStrip::OnStateChanged(int32_t id, int32_t value) {
  switch (id) {
    case STATE_ARM_HELD:
    case STATE_ARM_ALT_HELD:
      RebindOrGather(kRecord);
      break;
    case STATE_SHIFT:
    case STATE_FINE:
      // The last change of either decides: a detent moves 1 + 8 steps, or 1 while held or fine.
      SetKnobStep(value == 0 ? 8 : 0);
      break;
    case STATE_CTRL:
      RebindOrGather(kMute);
      break;
    case STATE_FLIP:
    case STATE_ENCODER_ASSIGN:
      RebindOrGather(kFader | kKnob);
      break;
    case STATE_SEND_KEY_1:
    case STATE_SEND_KEY_2:
    case STATE_SEND_KEY_3:
    case STATE_SEND_KEY_4:
    case STATE_SEND_KEY_5:
    case STATE_SEND_KEY_6:
    case STATE_SEND_KEY_7:
    case STATE_SEND_KEY_8: {
      // The key ids must run without a gap: STATE_SEND_KEY_3 - STATE_SEND_KEY_1 gives send 2. A
      // value other than 1 gives kNoSend.
      const int32_t send = value == 1 ? id - STATE_SEND_KEY_1 : kNoSend;
      // What was gathered reads the index as it was.
      if (send != sendIndex_.load(std::memory_order_relaxed)) RebindGathered();
      LockGuard guard(lock_);
      sendIndex_.store(send, std::memory_order_relaxed);
      // Releasing a key keeps the bindings until the next rebinding.
      if (value == 1) RebindOrGather(kFader | kKnob | kMute | kSolo);
      break;
    }
    default:
      // STATE_SHIFT_SELECT and STATE_CTRL_SELECT only record the choice; the reset itself
      // arrives through the reset channel, so a delivery or a restored value never resets.
      break;
  }
  return 0;
}

void CChannelStrip::OnStripReset(const StripReset& reset) {
  LockGuard guard(lock_);
  if (reset.stripKind != stripKind_ || reset.hostIndex != stripNumber_) return;
  // SHIFT homes the volume, CTRL the knob's parameter; under flip the fader holds the knob's.
  const bool flipped = States().GetStateValue(STATE_FLIP) != 0;
  // Unflipped, SHIFT gives true != false, the fader; flipped, it gives true != true, the knob,
  // which then holds the volume. CTRL picks the other control in each case.
  const bool onFader = (reset.control == StripReset::kShiftSelect) != flipped;
  CContinuousBinding* control = onFader ? static_cast<CContinuousBinding*>(fader_.get()) : knob_.get();
  if (!control) return;
  // A deactivated fader may still hold coordinates of another strip.
  if (!control->IsActive() || control->StripKind() != stripKind_ || control->StripNumber() != stripNumber_) return;
  // The home follows the parameter bound now, not the key pressed: pan goes to 0.5, anything else
  // to kLevelHome.
  const float home = control->ParamType() == ParamType::kPan ? kPanCentre : kLevelHome;
  control->SetValue(home, onFader ? TouchMode::kTouched : TouchMode::kUntouched);
}

HRESULT CChannelStrip::Refresh(DWORD flags, DWORD) {
  // Held throughout, so that detaching the display waits for this write to end.
  LockGuard guard(lock_);
  CStripDisplay* display = Display();
  if (!display || !(flags & kRefreshBindings)) return S_OK;
  const DWORD kind = stripKind_;
  const DWORD number = stripNumber_;
  CContinuousBinding* knob = knob_.get();

  char name[kNameCapacity] = {};
  const MixerRef mixer(Host());
  DWORD length = kNameCapacity;
  if (!mixer || FAILED(mixer->GetStripName(kind, number, name, &length))) name[0] = '\0';
  name[kNameCapacity - 1] = '\0';  // the host's text is not trusted to end
  display->SetCell(CStripDisplay::kUpperLine, Cell(), name[0] ? name : kBlankCell);

  char cell[kValueCapacity + 2];
  // The blanks stay when there is no value text and, unflipped, when the assignment is outside 0
  // to 8 or a send is assigned on a strip for which TrackFlagSet holds.
  std::memcpy(cell, kBlankCell, sizeof kBlankCell);
  char value[kValueCapacity] = {};
  if (knob && SUCCEEDED(knob->GetValueText(value, kValueCapacity))) {
    const int32_t assign = States().GetStateValue(STATE_ENCODER_ASSIGN);
    if (States().GetStateValue(STATE_FLIP) == 1) {
      ComposeCell(cell, "L", value, 4);
    } else if (assign == 0) {
      ComposeCell(cell, "P", value, 5);
    } else if (IsSendAssign(assign) && !TrackFlagSet(Host(), kind, number)) {
      const char prefix[] = {'A', static_cast<char>('0' + assign), '\0'};
      ComposeCell(cell, prefix, value, 4);
    }
  }
  display->SetCell(CStripDisplay::kLowerLine, Cell(), cell);
  return S_OK;
}

void CChannelStrip::ResetOutput() {
  LockGuard guard(lock_);
  CParamBinding* all[] = {fader_.get(), knob_.get(), recordButton_.get(), muteButton_.get(), soloButton_.get()};
  for (CParamBinding* binding : all) {
    if (!binding) continue;
    binding->ResetOutput();
    binding->ForgetRequest();
  }
}

CFaderBinding* CChannelStrip::Fader() {
  LockGuard guard(lock_);
  // The pointer is used after the lock is gone. That works because SetUp fills a member only while
  // it is null, so a binding stays in place until the strip's destructor takes it; the other four
  // accessors rely on the same.
  return fader_.get();
}

CContinuousBinding* CChannelStrip::Knob() {
  LockGuard guard(lock_);
  return knob_.get();
}

CArmSwitchBinding* CChannelStrip::RecordButton() {
  LockGuard guard(lock_);
  return recordButton_.get();
}

CSwitchBinding* CChannelStrip::MuteButton() {
  LockGuard guard(lock_);
  return muteButton_.get();
}

CSwitchBinding* CChannelStrip::SoloButton() {
  LockGuard guard(lock_);
  return soloButton_.get();
}
