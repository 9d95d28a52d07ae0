/*
 * Turns key and jog messages into transport calls, host commands and locate steps, and works out
 * the state the lamps show. OnInt tries the repeat keys first, then the slots of the unit that
 * owns the message; RunKey or MoveTime then acts on the host. A pressed repeat key leaves its
 * record in activeRepeat_, from which OnTick makes further steps and Refresh picks the forward or
 * rewind lamp. Methods copy what they need under lock_ and call the host and the timer after
 * letting it go, an order that any change here has to keep.
 */
#include "transport/transport_section.h"

#include <algorithm>
#include <cstring>

#include "host/flight_recorder.h"
#include "host/host_access.h"
#include "host/host_numbers.h"
#include "midi/midi_input_router.h"
#include "midi/midi_message.h"
#include "midi/midi_owner.h"
#include "params/state_ids.h"
#include "params/state_registry.h"
#include "platform/com_ptr.h"
#include "platform/hresult.h"

namespace {

using TransportState::kPlaying;
using TransportState::kRecording;
using TransportState::kRecordingAlt;

using Slot = CTransportSection::KeySlotNumber;

struct SlotCommand {
  Slot slot;
  DWORD command;
};
constexpr SlotCommand kCommandSlots[] = {
    {Slot::kCtrlStopSlot, CommandId::kCtrlStop},
    {Slot::kShiftPlaySlot, CommandId::kShiftPlay},
    {Slot::kCtrlRecordSlot, CommandId::kCtrlRecord},
    {Slot::kKey24Slot, CommandId::kKey24},
    {Slot::kKey25Slot, CommandId::kKey25},
    {Slot::kOptionRewindSlot, CommandId::kOptionRewind},
    {Slot::kOptionFastForwardSlot, CommandId::kOptionFastForward},
    {Slot::kOptionKey25Slot, CommandId::kOptionKey25},
    {Slot::kShiftRecordSlot, CommandId::kShiftRecord},
    {Slot::kShiftCtrlOptionKey28Slot, CommandId::kShiftCtrlOptionKey28},
};
// Host commands by slot (0: the slot is not a command).
struct SlotCommands {
  // One entry more than there are slots, so that the slot number, which starts at 1, is the index
  // itself.
  DWORD of[CTransportSection::kKeySlots + 1];
  constexpr SlotCommands() : of() {
    for (const SlotCommand& entry : kCommandSlots) of[entry.slot] = entry.command;
  }
};
constexpr SlotCommands kSlotCommands;
constexpr int kFirstPositionSlot = Slot::kStorePosition1Slot;
constexpr int kLastPositionSlot = Slot::kStorePosition4Slot;
// Slots tested before the jog wheel; the rest after it.
constexpr int kSlotsBeforeJog = Slot::kRecordAltOnSlot;
// A jog step is made on every third message of a direction.
constexpr uint32_t kJogMessagesPerStep = 3;

// A state the host fails to report counts as off.
bool StateOn(IHostTransport& transport, DWORD state) {
  BOOL on = FALSE;
  return SUCCEEDED(transport.GetTransportState(state, &on)) && on != FALSE;
}

}  // namespace

CTransportSection::CTransportSection(CTickTimer& timer, CRefreshListenerSet& refreshes, CStateRegistry& states)
    : CIntListener(refreshes.Order(), kAbsolute),
      CTickClient(refreshes.Order()),
      CRefreshListener(kRefreshTransport, refreshes),
      timer_(timer),
      host_(refreshes.Host()),
      states_(states),
      jogStep_(MakeMeasureStep(1, 0, 0)) {}

// Leaves the refreshes, the keys and the timer before touching the indicators, because Refresh
// shows on indicator_. The attached and the waiting indicators are then all forgotten, as they may
// outlive the section and would otherwise detach from it later.
CTransportSection::~CTransportSection() {
  LeaveRefreshSet();
  ClearBindings();
  LeaveTimer();
  LockGuard guard(lock_);
  ForgetIndicator(indicator_);
  indicator_ = nullptr;
  for (CTransportIndicator* waiting : waiting_) ForgetIndicator(waiting);
  waiting_.clear();
}

bool CTransportSection::UsesMessageLocked(const CMidiMessage* message) const {
  for (const UnitSlots& unit : units_) {
    for (const KeySlot& key : unit.keys)
      if (key.message == message) return true;
    for (const JogSlot& jog : unit.jogs)
      if (jog.message == message) return true;
  }
  for (const auto& entry : repeatKeys_)
    if (entry.first.first == message) return true;
  return false;
}

// Call it after the slot has been overwritten: a slot still holding old would count as a user and
// the listener would never be removed. When the same message is bound to the slot again, the new
// binding keeps it in use.
void CTransportSection::ReleaseMessageLocked(CMidiMessage* old) {
  if (old && !UsesMessageLocked(old)) old->RemoveListener(this);
}

// Finds or makes the entry for the message's owner, so there is at most one entry per owner. The
// reference holds only until another unit is added, since units_ may then move its elements.
CTransportSection::UnitSlots& CTransportSection::SlotsOfLocked(const CMidiMessage* message) {
  for (UnitSlots& unit : units_)
    if (unit.owner == message->Owner()) return unit;
  units_.emplace_back();
  units_.back().owner = message->Owner();
  return units_.back();
}

HRESULT CTransportSection::BindKey(int slot, CMidiMessage* message, int32_t value,
                                   std::initializer_list<std::pair<int32_t, int32_t>> conditions) {
  if (slot < 1 || slot > kKeySlots || !message) return E_INVALIDARG;
  LockGuard guard(lock_);
  KeySlot& key = SlotsOfLocked(message).keys[static_cast<size_t>(slot - 1)];
  CMidiMessage* old = key.message;
  key = KeySlot{message, value, Conditions(conditions)};
  ReleaseMessageLocked(old);
  return message->AddListener(this);
}

HRESULT CTransportSection::BindJog(int slot, CMidiMessage* message, int32_t threshold,
                                   std::initializer_list<std::pair<int32_t, int32_t>> conditions) {
  if (slot < 1 || slot > kJogSlots || !message) return E_INVALIDARG;
  LockGuard guard(lock_);
  JogSlot& jog = SlotsOfLocked(message).jogs[static_cast<size_t>(slot - 1)];
  CMidiMessage* old = jog.message;
  jog = JogSlot{message, threshold, slot == kJogBackwardSlot, Conditions(conditions)};
  ReleaseMessageLocked(old);
  return message->AddListener(this);
}

// Makes two records with the same timing and step, found by the message and value that arrive. One
// message can serve both ends, for example with 127 as press and 0 as release, but an equal pair
// is refused because the map could not tell press from release.
HRESULT CTransportSection::AddRepeatKey(uint32_t interval, const HostTimeRecord& step, bool backward, uint32_t delay,
                                        CMidiMessage* press, int32_t pressValue, CMidiMessage* release,
                                        int32_t releaseValue,
                                        std::initializer_list<std::pair<int32_t, int32_t>> pressConditions) {
  if (!press || !release) return E_INVALIDARG;
  LockGuard guard(lock_);
  activeRepeat_ = nullptr;
  KX_RETURN_IF_FAILED(press->AddListener(this));
  KX_RETURN_IF_FAILED(release->AddListener(this));
  const RepeatKey pressKey{press, pressValue};
  const RepeatKey releaseKey{release, releaseValue};
  if (pressKey == releaseKey || repeatKeys_.count(pressKey) || repeatKeys_.count(releaseKey)) return E_INVALIDARG;
  auto pressRecord =
      std::make_unique<RepeatRecord>(RepeatRecord{Conditions(pressConditions), false, interval, delay, step, backward});
  auto releaseRecord = std::make_unique<RepeatRecord>(RepeatRecord{{}, true, interval, delay, step, backward});
  repeatKeys_.emplace(pressKey, std::move(pressRecord));
  repeatKeys_.emplace(releaseKey, std::move(releaseRecord));
  return S_OK;
}

// Must be called without lock_: a pass being waited for may be inside OnInt, itself waiting for
// lock_, and neither would go on. A message without an owner has no router to wait for.
void CTransportSection::WaitForRouting(CMidiMessage* message) {
  if (CMidiOwner* owner = message->Owner()) owner->Router().WaitForPasses();
}

void CTransportSection::ClearBindings() { Clear(nullptr, true); }

void CTransportSection::ClearBindings(const CMidiOwner* owner) { Clear(owner, false); }

// Works in three steps: stop listening under lock_, wait for running passes without it, then erase
// slots and records under it again. Erasing first would let a key already on its way make a record
// active after the check for the active repeat.
void CTransportSection::Clear(const CMidiOwner* owner, bool all) {
  auto mine = [&](const CMidiMessage* message) { return all || message->Owner() == owner; };
  std::vector<CMidiMessage*> released;
  {
    LockGuard guard(lock_);
    // One message may sit in several slots and repeat keys; it is listed once, so it is removed
    // and waited for once.
    auto collect = [&](CMidiMessage* message) {
      if (message && mine(message) && std::find(released.begin(), released.end(), message) == released.end())
        released.push_back(message);
    };
    for (const UnitSlots& unit : units_) {
      for (const KeySlot& key : unit.keys) collect(key.message);
      for (const JogSlot& jog : unit.jogs) collect(jog.message);
    }
    for (const auto& entry : repeatKeys_) collect(entry.first.first);
    for (CMidiMessage* message : released) message->RemoveListener(this);
  }
  // A key being handled on another thread may still set the active repeat or start the timer.
  for (CMidiMessage* message : released) WaitForRouting(message);
  bool repeatStopped = false;
  {
    LockGuard guard(lock_);
    units_.erase(std::remove_if(units_.begin(), units_.end(),
                                [&](const UnitSlots& unit) { return all || unit.owner == owner; }),
                 units_.end());
    for (auto it = repeatKeys_.begin(); it != repeatKeys_.end();) {
      if (!mine(it->first.first)) {
        ++it;
        continue;
      }
      // A tick reads a record only under lock_, so none is read while it goes.
      if (activeRepeat_ == it->second.get()) {
        activeRepeat_ = nullptr;
        repeatStopped = true;
      }
      it = repeatKeys_.erase(it);
    }
    // With every binding gone the timer is left even if no repeat was active.
    if (all) {
      repeatStopped = true;
      activeRepeat_ = nullptr;
    }
  }
  // No key can release a repeat that runs now: leave the timer instead of ticking for nothing.
  if (repeatStopped) LeaveTimer();
}

bool CTransportSection::HasBindings() {
  LockGuard guard(lock_);
  if (!repeatKeys_.empty()) return true;
  for (const UnitSlots& unit : units_) {
    for (const KeySlot& key : unit.keys)
      if (key.message) return true;
    for (const JogSlot& jog : unit.jogs)
      if (jog.message) return true;
  }
  return false;
}

// The record is cleared first, so a tick arriving before the timer is left finds null and makes no
// step.
void CTransportSection::StopRepeat() {
  {
    LockGuard guard(lock_);
    activeRepeat_ = nullptr;
  }
  LeaveTimer();
}

void CTransportSection::MoveTime(const HostTimeRecord& step, bool backward) {
  const ComPtr<IHostTransport> transport = host_.Transport();
  if (!transport) return;
  HostTimeRecord time{};
  time.format = step.format;
  // A position the host could not give is not stepped from.
  if (FAILED(transport->GetTime(TimePosition::kCurrent, &time))) return;
  time.format = step.format;
  StepTime(time, step, backward);
  transport->SetTime(TimePosition::kCurrent, &time);
}

// The first match wins, so bindings that share a message need conditions or values that tell them
// apart. With kStopSlot (2) and kCtrlStopSlot (3) on one key, a kStopSlot without conditions would
// also take the presses meant for kCtrlStopSlot.
CTransportSection::Match CTransportSection::MatchSlotLocked(CMidiMessage* message, int32_t value) const {
  const UnitSlots* unit = nullptr;
  for (const UnitSlots& candidate : units_)
    if (candidate.owner == message->Owner()) unit = &candidate;
  if (!unit) return {};
  auto keyMatches = [&](int slot) {
    const KeySlot& key = unit->keys[static_cast<size_t>(slot - 1)];
    // A bound value of -1 accepts any value. The conditions are checked against the states at the
    // moment of the press.
    return key.message == message && (key.value == value || key.value == -1) && StateConditionsHold(states_, key.conditions);
  };
  for (int slot = 1; slot <= kSlotsBeforeJog; ++slot)
    if (keyMatches(slot)) return {Match::kKey, slot, {}};
  for (int slot = 1; slot <= kJogSlots; ++slot) {
    const JogSlot& jog = unit->jogs[static_cast<size_t>(slot - 1)];
    // The threshold itself belongs to neither direction: with 64 in both jog slots, 63 steps
    // forward, 65 steps back and 64 does nothing.
    const bool inRange = jog.above ? value > jog.threshold : value < jog.threshold;
    if (jog.message == message && inRange && StateConditionsHold(states_, jog.conditions)) return {Match::kJog, slot, jogStep_};
  }
  for (int slot = kSlotsBeforeJog + 1; slot <= kKeySlots; ++slot)
    if (keyMatches(slot)) return {Match::kKey, slot, {}};
  return {};
}

HRESULT CTransportSection::OnInt(CMidiMessage* message, int32_t value) {
  if (!message) return S_FALSE;
  enum { kNoRepeat, kRepeatPressed, kRepeatReleased } repeat = kNoRepeat;
  HostTimeRecord repeatStep{};
  bool repeatBackward = false;
  {
    LockGuard guard(lock_);
    const auto found = repeatKeys_.find(RepeatKey{message, value});
    if (found != repeatKeys_.end()) {
      const RepeatRecord& record = *found->second;
      // A release is taken whatever the conditions say now, so a repeat ends even if a modifier
      // was let go before the key.
      if (record.release || StateConditionsHold(states_, record.conditions)) {
        // A release record becomes active as well; OnTick, Refresh and IsRepeating treat it as no
        // repeat.
        activeRepeat_ = &record;
        repeat = record.release ? kRepeatReleased : kRepeatPressed;
        if (!record.release) {
          repeatTicks_ = 0;
          repeatStep = record.step;
          repeatBackward = record.backward;
        }
      }
    }
  }
  // The first step is made at once, on the key's own thread; the timer only adds the later ones.
  // Both calls come after lock_ is freed, since a tick takes lock_ while holding the timer's lock.
  if (repeat == kRepeatPressed) {
    MoveTime(repeatStep, repeatBackward);
    timer_.SetClient(this, kRepeatPeriodMs);
  } else if (repeat == kRepeatReleased) {
    LeaveTimer();
  }

  // A repeat key goes on to the slots too, so one that is bound to no slot returns S_FALSE
  // although it was handled.
  const ComPtr<IHostTransport> transport = host_.Transport();
  const ComPtr<IHostCommands> commands = host_.Commands();
  if (!transport || !commands) return E_UNEXPECTED;

  Match match;
  {
    LockGuard guard(lock_);
    match = MatchSlotLocked(message, value);
  }
  switch (match.kind) {
    case Match::kKey:
      return RunKey(match.slot, *transport.Get(), *commands.Get());
    case Match::kJog: {
      std::atomic<uint32_t>& count = jogCounts_[match.slot - 1];
      uint32_t seen = count.load(std::memory_order_relaxed);
      // Counts 0, 1, 2 and back to 0 in one atomic exchange. After it, seen holds the count before
      // this message: the first two messages see 0 and 1, the third sees 2, stores 0 and makes the
      // step. A failed exchange reloads seen and tries again, so no message is lost.
      while (!count.compare_exchange_weak(seen, seen + 1 >= kJogMessagesPerStep ? 0 : seen + 1,
                                          std::memory_order_relaxed)) {
      }
      if (seen + 1 >= kJogMessagesPerStep) {
        // A jog step ends a running shuttle repeat, which would otherwise keep moving the same
        // position.
        StopRepeat();
        MoveTime(match.jogStep, match.slot == kJogBackwardSlot);
      }
      return S_OK;
    }
    case Match::kNone:
      break;
  }
  return S_FALSE;
}

HRESULT CTransportSection::RunKey(int slot, IHostTransport& transport, IHostCommands& commands) {
  // Handled before StopRepeat because RecordToggle decides for itself whether a repeat ends.
  if (slot == kRecordToggleSlot) return RecordToggle(transport);
  StopRepeat();
  switch (slot) {
    case kPlaySlot:
      return transport.SetTransportState(kPlaying, TRUE);
    case kStopSlot:
      return transport.SetTransportState(kPlaying, FALSE);
    case kRecordAltOnSlot:
      return transport.SetTransportState(kRecordingAlt, TRUE);
    default:
      break;
  }
  if (slot >= kFirstPositionSlot && slot <= kLastPositionSlot) {
    HostTimeRecord time{};
    time.format = TimeFormat::kSeconds;
    // Storing a position the host did not give would overwrite the user's marker with garbage.
    KX_RETURN_IF_FAILED(transport.GetTime(TimePosition::kCurrent, &time));
    // The slots and the stored positions run in the same order: kStorePosition3Slot is 8, the
    // first is 6, so it writes to kFirstStored + 2.
    return transport.SetTime(TimePosition::kFirstStored + static_cast<DWORD>(slot - kFirstPositionSlot), &time);
  }
  // Only slots listed in kCommandSlots get here. A new slot needs an entry there or a case above,
  // or command 0 would be sent.
  return commands.DoCommand(kSlotCommands.of[slot]);
}

// Recording on: turns it off. Recording off: turns it on, and ends a repeat only if the transport
// was not playing, so a shuttle during playback goes on.
HRESULT CTransportSection::RecordToggle(IHostTransport& transport) {
  const bool playing = StateOn(transport, kPlaying);
  if (StateOn(transport, kRecording)) {
    // Recording stops; the transport keeps running.
    transport.SetTransportState(kPlaying, TRUE);
    return transport.SetTransportState(kRecording, FALSE);
  }
  if (!playing) StopRepeat();
  return transport.SetTransportState(kRecording, TRUE);
}

void CTransportSection::OnTick() {
  HostTimeRecord step{};
  bool backward = false;
  {
    LockGuard guard(lock_);
    const RepeatRecord* record = activeRepeat_;
    if (!record || record->release) return;
    ++repeatTicks_;
    // Ticks count from the press. With a delay of 40 and an interval of 5, steps come at ticks 40,
    // 45 and 50, which at 10 ms a tick is 400, 450 and 500 ms after the timer starts.
    if (repeatTicks_ < record->delay) return;
    const uint32_t since = repeatTicks_ - record->delay;
    // An interval of 0 repeats nothing after the first delayed step.
    if (record->interval == 0 ? since != 0 : since % record->interval != 0) return;
    step = record->step;
    backward = record->backward;
  }
  if (CFlightRecorder* recorder = host_.Recorder()) {
    uint32_t amount[2];
    // Takes the first eight bytes of the position as two words for the trace; a copy needs no
    // assumption about the field's type or alignment.
    std::memcpy(amount, step.position, sizeof amount);
    recorder->Record(TraceKind::kTransportStep, CFlightRecorder::kNoUnit, backward ? 1 : 0, step.format, amount[0],
                     amount[1]);
  }
  MoveTime(step, backward);
}

// Several host states can be on together, so the order decides: kRecordingAlt, then kRecording,
// then kPlaying. The repeat lamps show only when none of them is on.
HRESULT CTransportSection::Refresh(DWORD, DWORD) {
  ComPtr<IHostTransport> transport = host_.Transport();
  if (!transport) return E_UNEXPECTED;
  int32_t state = 0;
  if (StateOn(*transport.Get(), kRecordingAlt)) {
    state = kLampsRecordingAlt;
  } else if (StateOn(*transport.Get(), kRecording)) {
    state = kLampsRecording;
  } else if (StateOn(*transport.Get(), kPlaying)) {
    state = kLampsPlaying;
  }
  // Lets go of the host's transport before lock_ is taken, so its release does not run under the
  // lock.
  transport.Reset();
  LockGuard guard(lock_);
  if (state == 0) {
    const RepeatRecord* record = activeRepeat_;
    state = !record || record->release ? kLampsStopped : (record->backward ? kLampsRewind : kLampsForward);
  }
  // The indicator hears of changes only. The states worked out here are never 0, so after
  // ResetLampState the next refresh always gets past this line.
  if (state == lastState_) return S_OK;
  lastState_ = state;
  if (indicator_) indicator_->ShowTransportState(state);
  return S_OK;
}

HostTimeRecord CTransportSection::JogStep() {
  LockGuard guard(lock_);
  return jogStep_;
}

void CTransportSection::SetJogStep(const HostTimeRecord& step) {
  LockGuard guard(lock_);
  jogStep_ = step;
}

HRESULT CTransportSection::AttachIndicator(CTransportIndicator* indicator) {
  if (!indicator) return E_POINTER;
  LockGuard guard(lock_);
  if (indicator_ == indicator) return S_OK;
  if (indicator_) {
    if (std::find(waiting_.begin(), waiting_.end(), indicator) == waiting_.end()) waiting_.push_back(indicator);
    // A waiting indicator is noted too: DetachFromTransport calls the section only while attached_
    // is set, and one destroyed without that call would leave a dangling pointer in waiting_.
    NoteAttached(indicator);
    return E_UNEXPECTED;
  }
  indicator_ = indicator;
  NoteAttached(indicator);
  return S_OK;
}

// An indicator still waiting just leaves the queue, and the attached one is untouched. One that is
// neither attached nor waiting changes nothing.
void CTransportSection::DetachIndicator(CTransportIndicator* indicator) {
  LockGuard guard(lock_);
  const auto waiting = std::find(waiting_.begin(), waiting_.end(), indicator);
  if (waiting != waiting_.end()) {
    waiting_.erase(waiting);
    ForgetIndicator(indicator);
    return;
  }
  if (indicator_ != indicator) return;
  ForgetIndicator(indicator);
  indicator_ = nullptr;
  if (waiting_.empty()) return;
  // The next unit's lamps take over at once, showing what the transport does now.
  indicator_ = waiting_.front();
  waiting_.erase(waiting_.begin());
  PromoteIndicator(indicator_);
  // Refresh would stay silent until the state changes, so the new indicator is told here. With 0
  // there is nothing to show yet, and the next refresh does it.
  if (lastState_ != 0) indicator_->ShowTransportState(lastState_);
}

// Any mode other than the two named gives one measure, the same step the constructor sets.
HRESULT CTransportSection::SetJogMode(int jogMode) {
  switch (jogMode) {
    case kJogBeat:
      SetJogStep(MakeMeasureStep(0, 1, 0));
      break;
    case kJogTicks:
      // STATE_SHIFT is read once, now: 100 with it at 1, otherwise 1000. A later change of it has
      // no effect on the step until the mode is set again.
      SetJogStep(MakeMeasureStep(0, 0, states_.GetStateValue(STATE_SHIFT) == 1 ? 100 : 1000));
      break;
    default:
      SetJogStep(MakeMeasureStep(1, 0, 0));
      break;
  }
  return S_OK;
}

void CTransportSection::ResetLampState() {
  LockGuard guard(lock_);
  lastState_ = 0;
}

int32_t CTransportSection::LampState() {
  LockGuard guard(lock_);
  return lastState_;
}

bool CTransportSection::IsRepeating() {
  LockGuard guard(lock_);
  return activeRepeat_ && !activeRepeat_->release;
}
