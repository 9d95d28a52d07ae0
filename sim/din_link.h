// A DIN MIDI cable from the host's output to one unit. Bytes leave one after another at the
// link's rate; a message handed over while earlier ones are still going waits behind them. The
// link runs on the clock it is given (a manual one in tests and benchmarks, so the time is
// simulated) and tells, for every message, how long it waited in the queue. Thread-safe.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/com_types.h"
#include "platform/critical_section.h"

class MonotonicClock;

class DinLink {
 public:
  static constexpr uint32_t kDinBytesPerSecond = 3125;

  struct Message {
    uint64_t handedNanoseconds = 0;   // when the host was given it
    uint64_t waitedNanoseconds = 0;   // behind the bytes before it
    uint64_t arrivedNanoseconds = 0;  // its last byte at the hardware
    uint32_t bytes = 0;
    // A display line (F0 7D 00 12 18 ...); everything else (faders, LEDs, lamps, commands) is a
    // control message, which the module never holds back.
    bool isLine = false;
  };

  struct Figures {
    uint64_t messages = 0;
    uint64_t bytes = 0;
    uint64_t controlMessages = 0;
    uint64_t worstControlWaitNanoseconds = 0;
    uint64_t worstLineWaitNanoseconds = 0;
    uint64_t firstHandedNanoseconds = 0;
    uint64_t lastArrivedNanoseconds = 0;
  };

  // clock must outlive the link; bytesPerSecond above 0.
  explicit DinLink(MonotonicClock& clock, uint32_t bytesPerSecond = kDinBytesPerSecond);

  // Queues a message of the host's short form (its length from the status byte) or of bytes.
  Message CarryShort(DWORD message);
  Message CarryLong(const BYTE* bytes, DWORD length);

  Figures Totals() const;
  // Starts the figures again (the queue keeps what it holds).
  void ClearFigures();
  // How long the bytes still queued take to leave.
  uint64_t BacklogNanoseconds() const;

  // Called after each message is queued, outside the link's lock, with the message's bytes (the
  // short form's in the low bytes of a DWORD). Set it while nothing is sent.
  void SetObserver(std::function<void(const Message&, const BYTE* bytes, DWORD length)> observer) {
    observer_ = std::move(observer);
  }

  // The wire length of a short message, from its status byte (no running status).
  static uint32_t ShortLength(DWORD message);
  static bool IsDisplayLine(const BYTE* bytes, DWORD length);

 private:
  Message Carry(uint32_t bytes, bool isLine);

  MonotonicClock& clock_;
  const uint32_t bytesPerSecond_;
  // Guards everything below.
  mutable CriticalSection lock_;
  uint64_t busyUntil_ = 0;
  Figures figures_;
  std::function<void(const Message&, const BYTE*, DWORD)> observer_;
};
