// Time that never goes back, for pacing output and stamping events. The module reads it through a
// MonotonicClock it is handed, so that tests can drive time by hand.
#pragma once

#include <atomic>
#include <cstdint>

// Nanoseconds since an arbitrary point fixed at boot; any thread, no lock, no allocation.
uint64_t SystemMonotonicNanoseconds();
// A monotonic clock the system advances at its tick (a few milliseconds), for stamps that must
// cost next to nothing. Its origin may differ from SystemMonotonicNanoseconds'.
uint64_t SystemCoarseMonotonicNanoseconds();

class MonotonicClock {
 public:
  virtual uint64_t NowNanoseconds() = 0;
  // Cheaper, at the system's tick; a clock without a coarse form answers NowNanoseconds.
  virtual uint64_t CoarseNanoseconds() { return NowNanoseconds(); }

 protected:
  ~MonotonicClock() = default;
};

// The system's monotonic clock (CLOCK_MONOTONIC, or the performance counter on Windows).
class SystemMonotonicClock final : public MonotonicClock {
 public:
  uint64_t NowNanoseconds() override { return SystemMonotonicNanoseconds(); }
  uint64_t CoarseNanoseconds() override { return SystemCoarseMonotonicNanoseconds(); }
};

// Stands still until a test moves it; safe to read on any thread while another moves it.
class ManualClock final : public MonotonicClock {
 public:
  explicit ManualClock(uint64_t startNanoseconds = 0) : now_(startNanoseconds) {}
  uint64_t NowNanoseconds() override { return now_.load(std::memory_order_acquire); }
  void Advance(uint64_t nanoseconds) { now_.fetch_add(nanoseconds, std::memory_order_acq_rel); }
  void Set(uint64_t nanoseconds) { now_.store(nanoseconds, std::memory_order_release); }

 private:
  std::atomic<uint64_t> now_;
};
