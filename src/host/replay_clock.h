// The time a host that replays a trace gives the module in place of its own clock, so that output
// held back for the link goes out when it did in the recording. Only the replay answers it: with
// any other host a unit keeps the module's clock.
#pragma once

#include <cstdint>

#include "host/flight_recorder.h"
#include "platform/com_ptr.h"
#include "platform/com_types.h"
#include "platform/monotonic_clock.h"

inline constexpr IID IID_IKX4410ReplayClock = {
    0x2CC7F1AF, 0xD9D1, 0x40DF, {0x8D, 0x4B, 0x0D, 0x40, 0x08, 0xDD, 0xA9, 0x32}};

struct IKX4410ReplayClock : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE NowNanoseconds(uint64_t* now) = 0;
};

// At the full trace level a paced unit's every reading of its clock goes into the trace, so that
// the replay can give the module the same times. Any thread.
class CTracedClock final : public MonotonicClock {
 public:
  CTracedClock(MonotonicClock& inner, CFlightRecorder& recorder) : inner_(inner), recorder_(recorder) {}
  uint64_t NowNanoseconds() override {
    const uint64_t now = inner_.NowNanoseconds();
    recorder_.Record(TraceKind::kClock, CFlightRecorder::kNoUnit, static_cast<uint32_t>(now),
                     static_cast<uint32_t>(now >> 32));
    return now;
  }
  uint64_t CoarseNanoseconds() override { return inner_.CoarseNanoseconds(); }

 private:
  MonotonicClock& inner_;
  CFlightRecorder& recorder_;
};

// The replay's time while its host gives one; the module's own clock when it fails. Set and read
// under the unit's output lock.
class CHostClock final : public MonotonicClock {
 public:
  explicit CHostClock(MonotonicClock& fallback) : fallback_(fallback) {}
  // Takes the host's clock (null: none) and gives back the one it had, to release outside the lock.
  void Swap(ComPtr<IKX4410ReplayClock>& host) { host_.Swap(host); }
  bool InUse() const { return static_cast<bool>(host_); }
  uint64_t NowNanoseconds() override {
    uint64_t now = 0;
    return host_ && SUCCEEDED(host_->NowNanoseconds(&now)) ? now : fallback_.NowNanoseconds();
  }
  uint64_t CoarseNanoseconds() override { return fallback_.CoarseNanoseconds(); }

 private:
  MonotonicClock& fallback_;
  ComPtr<IKX4410ReplayClock> host_;
};
