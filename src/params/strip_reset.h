// SHIFT+SEL and CTRL+SEL reset one host strip's fader or knob. The press is an event, not a
// state value: it names the host strip kind and index that was pressed, whatever the bank offset
// and unit, and only the strip that shows that host strip acts on it. The states that record the
// selection are never read for this, so neither their clamping, nor the value delivered when a
// strip subscribes, nor a restored project can reset anything.
//
// Locks: the channel's lock_ is held while a reset is delivered, so a strip that leaves the channel
// waits for a delivery in progress. It is taken by the select section's MIDI-input thread with no
// other lock held and by the strips' constructors and destructors; under it a target takes its
// own lock and then its bindings' locks. Nothing that holds a state's, a strip's or a binding's
// lock posts or joins.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/com_types.h"
#include "platform/critical_section.h"

struct StripReset {
  enum Control : int32_t {
    // SHIFT+SEL: volume home (the fader, or the knob under flip).
    kShiftSelect = 0,
    // CTRL+SEL: the knob's parameter home (pan centre or send level; the fader under flip).
    kCtrlSelect = 1,
  };
  DWORD stripKind = 0;
  // Host strip index including the bank offset, as pressed (not clamped to any state's range).
  DWORD hostIndex = 0;
  Control control = kShiftSelect;
};

class CStripResetTarget {
 public:
  // Called with the channel's lock held, on the thread that posted.
  virtual void OnStripReset(const StripReset& reset) = 0;

 protected:
  ~CStripResetTarget() = default;
};

// One per module: every strip of every unit listens on it.
class CStripResetChannel {
 public:
  CStripResetChannel() = default;
  CStripResetChannel(const CStripResetChannel&) = delete;
  CStripResetChannel& operator=(const CStripResetChannel&) = delete;

  // Joining allocates; posting does not.
  void Join(CStripResetTarget* target);
  void Leave(CStripResetTarget* target);
  // Every target, in the order they joined.
  void Post(const StripReset& reset);

 private:
  // Guards targets_ and serialises deliveries.
  CriticalSection lock_;
  std::vector<CStripResetTarget*> targets_;
};
