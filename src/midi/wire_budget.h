// Paces a unit's output to what its MIDI link carries: every byte the unit sends is counted, and
// only what may wait (a display line) asks first, so that the link's queue never holds more than
// the burst and a fader or LED message behind it is never late by more than the burst's time.
#pragma once

#include <cstdint>

#include "platform/com_types.h"

class MonotonicClock;

// What a sender that may hold a message back asks before sending it.
class OutputBudget {
 public:
  // True when bytes more may go now. Any thread.
  virtual bool MaySend(uint32_t bytes) = 0;

 protected:
  ~OutputBudget() = default;
};

// Always yes: for an output that has no link to protect.
OutputBudget& UnlimitedOutput();

// The length on the wire of a short message, from its status byte (running status is not assumed):
// 3 for notes, controllers, pressure and pitch bend, 2 for program and channel pressure and the
// two-byte system messages, 1 for the rest; 0 for a message with no status byte.
uint32_t ShortMessageWireLength(DWORD message);

// A token bucket in the link's own terms: the time at which the link would be done with what was
// counted. A message may go when, with it, the link is busy for no longer than the burst takes.
// Not synchronised: the unit's output lock serialises every call. Allocates nothing.
class CWireBudget {
 public:
  static constexpr uint32_t kBurstBytes = 454;

  // bytesPerSecond 0: no limit, MaySend always says yes. clock must outlive the budget.
  CWireBudget(MonotonicClock& clock, uint32_t bytesPerSecond, uint32_t burstBytes = kBurstBytes);

  bool MaySend(uint32_t bytes);
  // bytes went out (or were handed to the link), whatever asked or not.
  void Count(uint32_t bytes);

  uint32_t BytesPerSecond() const { return bytesPerSecond_; }
  // From now on the budget keeps time by `clock` (which must outlive it); another clock's time
  // base starts the link idle.
  void UseClock(MonotonicClock& clock) {
    if (&clock == clock_) return;
    clock_ = &clock;
    busyUntil_ = 0;
  }

 private:
  uint64_t WireNanoseconds(uint64_t bytes) const;

  MonotonicClock* clock_;
  uint32_t bytesPerSecond_;
  uint64_t burstNanoseconds_;
  // When the link would have sent everything counted; never behind the clock once read.
  uint64_t busyUntil_ = 0;
};
