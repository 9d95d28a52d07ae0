/*
 * Start only records what it is given; the callback runs when Fire is called, on the caller's
 * thread.
 */
#include "platform/multimedia_timer.h"

bool ManualTimer::Start(uint16_t delayMs, uint16_t resolutionMs, Callback callback, void* context) {
  if (refuseStart_) return false;
  delay = delayMs;
  resolution = resolutionMs;
  callback_ = callback;
  context_ = context;
  ++starts;
  running_.store(true);
  return true;
}

void ManualTimer::Stop() {
  // The exchange makes a repeated Stop, or one before Start, leave the count alone.
  if (!running_.exchange(false)) return;
  ++stops;
}

bool ManualTimer::Fire() {
  if (!running_.load() || !callback_) return false;
  callback_(context_);
  return true;
}
