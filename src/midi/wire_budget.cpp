/*
 * Turns byte counts into time on the link and keeps the moment at which the counted bytes would be
 * through. MaySend changes nothing, so bytes that do go out must still be given to Count.
 */
#include "midi/wire_budget.h"

#include "platform/monotonic_clock.h"

namespace {

constexpr uint64_t kNanosecondsPerSecond = 1000000000u;

class Unlimited final : public OutputBudget {
 public:
  bool MaySend(uint32_t) override { return true; }
};

}  // namespace

OutputBudget& UnlimitedOutput() {
  static Unlimited unlimited;
  return unlimited;
}

uint32_t ShortMessageWireLength(DWORD message) {
  const unsigned status = message & 0xFF;
  if (status < 0x80) return 0;
  // The mask folds 0xC0 to 0xDF together: 0xD2 gives 0xC0, so 2; 0x93 gives 0x80, so 3.
  if (status < 0xF0) return (status & 0xE0) == 0xC0 ? 2 : 3;
  switch (status) {
    case 0xF1:
    case 0xF3:
      return 2;
    case 0xF2:
      return 3;
    default:
      return 1;
  }
}

CWireBudget::CWireBudget(MonotonicClock& clock, uint32_t bytesPerSecond, uint32_t burstBytes)
    : clock_(&clock), bytesPerSecond_(bytesPerSecond), burstNanoseconds_(0) {
  burstNanoseconds_ = WireNanoseconds(burstBytes);
}

uint64_t CWireBudget::WireNanoseconds(uint64_t bytes) const {
  if (bytesPerSecond_ == 0) return 0;
  // Rounded up, so that the count never runs behind the link; 2^32 bytes times 10^9 fits 64 bits.
  return (bytes * kNanosecondsPerSecond + bytesPerSecond_ - 1) / bytesPerSecond_;
}

bool CWireBudget::MaySend(uint32_t bytes) {
  if (bytesPerSecond_ == 0) return true;
  const uint64_t now = clock_->NowNanoseconds();
  const uint64_t start = busyUntil_ > now ? busyUntil_ : now;
  // At 1000 bytes a second with a 100-byte burst (100 ms), a link still busy for 60 ms takes 40
  // bytes but not 41.
  return start + WireNanoseconds(bytes) - now <= burstNanoseconds_;
}

void CWireBudget::Count(uint32_t bytes) {
  if (bytesPerSecond_ == 0) return;
  const uint64_t now = clock_->NowNanoseconds();
  const uint64_t start = busyUntil_ > now ? busyUntil_ : now;
  busyUntil_ = start + WireNanoseconds(bytes);
}
