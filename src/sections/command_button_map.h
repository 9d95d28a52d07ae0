// Keys whose host command depends on the modifiers held: each entry says "this message with this
// value, while these states have these values, runs host command N". The unit's map fills it.
//
// Threads: presses arrive on the MIDI input thread; entries are added while the unit is set up.
// lock_ guards the entries (a leaf apart from reading states); the host is called outside it.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "midi/midi_listener.h"
#include "params/state_conditions.h"
#include "platform/com_types.h"
#include "platform/critical_section.h"

class CMidiMessage;
class HostAccess;
class CStateRegistry;

class CCommandButtonMap final : public CIntListener {
 public:
  // (state id, required value); a missing state fails its condition.
  using Condition = std::pair<int32_t, int32_t>;
  struct Entry {
    CStateConditions conditions;
    DWORD command = 0;
  };

  // host and states must outlive the map.
  CCommandButtonMap(HostAccess& host, CStateRegistry& states);
  ~CCommandButtonMap();
  CCommandButtonMap(const CCommandButtonMap&) = delete;
  CCommandButtonMap& operator=(const CCommandButtonMap&) = delete;

  // Adds an entry for (message, raw value) with its conditions; the first entry of a message
  // makes the map its listener. `entry` (may be null) receives the entry, which the map owns.
  // E_POINTER for a null message.
  HRESULT AddCommand(CMidiMessage* message, int32_t value, DWORD command, std::initializer_list<Condition> conditions,
                     Entry** entry = nullptr);
  // Appends a condition to an entry this map returned.
  HRESULT AddCondition(Entry* entry, int32_t stateId, int32_t requiredValue);
  // Stops listening and forgets every entry.
  void Clear();
  bool IsEmpty();

  // Runs the command of the first entry of (message, value) whose conditions all hold: the
  // host's result, E_UNEXPECTED without a host, 1 when no entry applies. Allocates nothing.
  HRESULT OnInt(CMidiMessage* message, int32_t value) override;

 private:
  using Key = std::pair<const CMidiMessage*, int32_t>;

  HostAccess& host_;
  CStateRegistry& states_;
  // Guards entries_ and listenedTo_.
  CriticalSection lock_;
  // The entries of a key in the order added; one node each, which stays put for AddCondition.
  std::multimap<Key, Entry> entries_;
  // Messages the map listens to, in the order it joined them.
  std::vector<CMidiMessage*> listenedTo_;
};
