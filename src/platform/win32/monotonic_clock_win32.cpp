#include "../com_types.h"
#include "../monotonic_clock.h"

namespace {

uint64_t CounterFrequency() {
  LARGE_INTEGER frequency{};
  QueryPerformanceFrequency(&frequency);
  return frequency.QuadPart > 0 ? static_cast<uint64_t>(frequency.QuadPart) : 1;
}

}  // namespace

uint64_t SystemMonotonicNanoseconds() {
  // Fixed at boot; reading it once keeps a call to the counter alone.
  static const uint64_t frequency = CounterFrequency();
  LARGE_INTEGER counter{};
  QueryPerformanceCounter(&counter);
  const uint64_t ticks = static_cast<uint64_t>(counter.QuadPart);
  // Split so that the product does not overflow after days of uptime.
  return ticks / frequency * 1000000000u + ticks % frequency * 1000000000u / frequency;
}

uint64_t SystemCoarseMonotonicNanoseconds() {
  // Read from memory the system updates at its tick: no call into the kernel.
  return static_cast<uint64_t>(GetTickCount64()) * 1000000u;
}
