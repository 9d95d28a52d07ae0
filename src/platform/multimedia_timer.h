// A periodic callback source for the tick timer: winmm on Windows, a thread elsewhere, and a
// manual one that tests drive tick by tick.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

class MultimediaTimer {
 public:
  using Callback = void (*)(void* context);

  virtual ~MultimediaTimer() = default;

  // The system's minimum timer period in milliseconds; 0 when it cannot be read.
  virtual uint16_t MinimumPeriod() = 0;
  // Requests the resolution and starts a periodic event every delayMs; false (and nothing
  // requested) when the system refuses. Starting a running timer restarts it.
  virtual bool Start(uint16_t delayMs, uint16_t resolutionMs, Callback callback, void* context) = 0;
  // Stops the event and withdraws the resolution. From outside the callback it waits for a
  // callback in flight; from inside the callback it returns at once and no further callback runs.
  virtual void Stop() = 0;
  virtual bool IsRunning() = 0;
};

// winmm (timeGetDevCaps, timeBeginPeriod, timeSetEvent, timeKillEvent) or a thread.
std::unique_ptr<MultimediaTimer> CreateSystemTimer();

// Fires only when a test calls Fire, on the test's thread.
class ManualTimer : public MultimediaTimer {
 public:
  explicit ManualTimer(uint16_t minimumPeriod = 1, bool refuseStart = false)
      : minimumPeriod_(minimumPeriod), refuseStart_(refuseStart) {}

  uint16_t MinimumPeriod() override { return minimumPeriod_; }
  bool Start(uint16_t delayMs, uint16_t resolutionMs, Callback callback, void* context) override;
  void Stop() override;
  bool IsRunning() override { return running_.load(); }

  // Runs one callback when started; false when stopped.
  bool Fire();
  void RefuseStart(bool refuse) { refuseStart_ = refuse; }

  uint16_t delay = 0;
  uint16_t resolution = 0;
  int starts = 0;
  int stops = 0;

 private:
  uint16_t minimumPeriod_;
  bool refuseStart_;
  std::atomic<bool> running_{false};
  Callback callback_ = nullptr;
  void* context_ = nullptr;
};
