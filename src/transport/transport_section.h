// The process-wide handler of the transport keys, shuttle repeat, jog wheel and lamp state. The
// main unit's set-up binds it to the unit's key messages; the unit's teardown clears them.
//
// Threads and locks: keys arrive on the MIDI input thread, repeats run on the timer thread (with
// the timer's lock held), the lamp state is worked out on the refresh thread, and bindings change
// on the UI thread. lock_ guards the slots, the repeat records, the active repeat and its tick
// count, the jog step, the lamp state and the indicator. It is never held while calling the
// timer (whose lock a tick holds when it takes lock_) or the host's transport and commands; the
// indicator shows a state under it, so it never shows on lamps that are going. A repeat record is
// freed only under it, and a tick copies what it needs under it, so none is freed while read.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "host/host_interfaces.h"
#include "midi/midi_listener.h"
#include "midi/refresh_listener.h"
#include "midi/tick_timer.h"
#include "midi/transport_link.h"
#include "platform/critical_section.h"
#include "transport/transport_time.h"

class CMidiMessage;
class CMidiOwner;
class HostAccess;
class CStateRegistry;

class CTransportSection : public CIntListener, public CTickClient, public CRefreshListener, public CTransportLink {
 public:
  static constexpr int kKeySlots = 18;
  static constexpr int kJogSlots = 2;
  // Key slots by what they do, in the order they are tested; the jog slots come after
  // kRecordAltOnSlot. A slot named after a host command runs the command of that name.
  enum KeySlotNumber : int {
    kPlaySlot = 1,
    kStopSlot,
    kCtrlStopSlot,
    kShiftPlaySlot,
    kCtrlRecordSlot,
    // The current position into the host's positions 1..4.
    kStorePosition1Slot,
    kStorePosition2Slot,
    kStorePosition3Slot,
    kStorePosition4Slot,
    kRecordToggleSlot,
    kRecordAltOnSlot,
    kKey24Slot,
    kKey25Slot,
    kOptionRewindSlot,
    kOptionFastForwardSlot,
    kOptionKey25Slot,
    kShiftRecordSlot,
    kShiftCtrlOptionKey28Slot,
  };
  static_assert(kShiftCtrlOptionKey28Slot == kKeySlots, "every key slot has a name");
  enum JogSlotNumber : int {
    kJogForwardSlot = 1,  // below the threshold
    kJogBackwardSlot,     // above it
  };
  // The repeat's timer period: every tick.
  static constexpr WORD kRepeatPeriodMs = 10;

  // (state id, required value); a list holds when every pair does.
  using Conditions = std::vector<std::pair<int32_t, int32_t>>;

  struct RepeatRecord {
    Conditions conditions;
    bool release = false;
    uint32_t interval = 0;
    uint32_t delay = 0;
    HostTimeRecord step{};
    bool backward = false;
  };

  // timer, refreshes and states must outlive the section. Joins the refresh listeners (mask 2); not on the
  // timer yet.
  CTransportSection(CTickTimer& timer, CRefreshListenerSet& refreshes, CStateRegistry& states);
  ~CTransportSection() override;

  // Binding, by the main unit's set-up on the UI thread. Each unit (the owner of the message)
  // has slots of its own, so two main units both play the transport. A slot bound again lets go
  // of its old message unless another slot or repeat key still uses it. E_INVALIDARG for a slot
  // out of range or a null message.
  HRESULT BindKey(int slot, CMidiMessage* message, int32_t value,
                  std::initializer_list<std::pair<int32_t, int32_t>> conditions = {});
  // kJogForwardSlot steps forward below the threshold, kJogBackwardSlot back above it.
  HRESULT BindJog(int slot, CMidiMessage* message, int32_t threshold,
                  std::initializer_list<std::pair<int32_t, int32_t>> conditions = {});
  // E_INVALIDARG (nothing added) when either (message, value) is already a repeat key; the
  // conditions go to the press record.
  HRESULT AddRepeatKey(uint32_t interval, const HostTimeRecord& step, bool backward, uint32_t delay,
                       CMidiMessage* press, int32_t pressValue, CMidiMessage* release, int32_t releaseValue,
                       std::initializer_list<std::pair<int32_t, int32_t>> pressConditions = {});
  // Lets go of every message and record; a repeat that runs stops (the records it steps by go).
  // Waits for a key being handled on another thread and for a tick in flight.
  void ClearBindings();
  // The same for one unit's messages; another unit's keys and a repeat they run stay.
  void ClearBindings(const CMidiOwner* owner);
  bool HasBindings();

  // The key handler: repeat keys first, then the first matching slot. S_FALSE when no slot
  // matches, E_UNEXPECTED without the host's transport or commands, else the action's result.
  HRESULT OnInt(CMidiMessage* message, int32_t value) override;

  // Auto-repeat: after `delay` ticks, then every `interval`, one more step.
  void OnTick() override;
  // Works out the lamp state and tells the indicator when it changed.
  HRESULT Refresh(DWORD flags, DWORD cookie) override;

  HostTimeRecord JogStep();
  void SetJogStep(const HostTimeRecord& step);

  // CTransportLink. An indicator that finds another attached waits, in the order they came, and
  // the first waiting one is attached (and shows the state) when the attached one detaches.
  HRESULT AttachIndicator(CTransportIndicator* indicator) override;
  void DetachIndicator(CTransportIndicator* indicator) override;
  HRESULT SetJogMode(int jogMode) override;
  // Forgets the lamp state shown, so the next refresh shows it again (at every Connect).
  void ResetLampState();
  int32_t LampState();
  // True while a press record is the active repeat.
  bool IsRepeating();

 private:
  struct KeySlot {
    CMidiMessage* message = nullptr;
    int32_t value = -1;
    Conditions conditions;
  };
  struct JogSlot {
    CMidiMessage* message = nullptr;
    int32_t threshold = 0;
    bool above = false;
    Conditions conditions;
  };
  // The slots of one unit's keys.
  struct UnitSlots {
    const CMidiOwner* owner = nullptr;
    std::array<KeySlot, kKeySlots> keys;
    std::array<JogSlot, kJogSlots> jogs;
  };
  using RepeatKey = std::pair<CMidiMessage*, int32_t>;

  // What a key press matched, copied out of the slots under lock_.
  struct Match {
    enum Kind { kNone, kKey, kJog } kind = kNone;
    int slot = 0;
    HostTimeRecord jogStep{};
  };

  Match MatchSlotLocked(CMidiMessage* message, int32_t value) const;
  UnitSlots& SlotsOfLocked(const CMidiMessage* message);
  // Clears the bindings of the owner, or of every unit when all.
  void Clear(const CMidiOwner* owner, bool all);
  HRESULT RunKey(int slot, IHostTransport& transport, IHostCommands& commands);
  HRESULT RecordToggle(IHostTransport& transport);
  void StopRepeat();
  // One locate step through the host's transport; nothing without one.
  void MoveTime(const HostTimeRecord& step, bool backward);
  bool UsesMessageLocked(const CMidiMessage* message) const;
  void ReleaseMessageLocked(CMidiMessage* old);
  void WaitForRouting(CMidiMessage* message);

  CTickTimer& timer_;
  HostAccess& host_;
  CStateRegistry& states_;
  CriticalSection lock_;
  // In the order the units first bound a key.
  std::vector<UnitSlots> units_;
  std::map<RepeatKey, std::unique_ptr<RepeatRecord>> repeatKeys_;
  const RepeatRecord* activeRepeat_ = nullptr;
  uint32_t repeatTicks_ = 0;
  HostTimeRecord jogStep_;
  int32_t lastState_ = 0;
  CTransportIndicator* indicator_ = nullptr;
  std::vector<CTransportIndicator*> waiting_;
  // Jog messages per direction (below, above) since the last step; the section is the only one
  // in the process, so these are the process's counters.
  std::atomic<uint32_t> jogCounts_[kJogSlots] = {};
};
