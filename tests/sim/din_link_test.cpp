#include "sim/din_link.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/monotonic_clock.h"

namespace {

constexpr uint64_t kByteTime = 320000;  // at 3,125 bytes a second

TEST(DinLink, AMessageWaitsForTheBytesQueuedBeforeIt) {
  ManualClock clock(1'000'000'000);
  DinLink link(clock);
  const std::vector<BYTE> line(227, 0x01);
  const DinLink::Message first = link.CarryLong(line.data(), static_cast<DWORD>(line.size()));
  EXPECT_EQ(first.waitedNanoseconds, 0u);
  EXPECT_EQ(first.arrivedNanoseconds, first.handedNanoseconds + 227 * kByteTime);
  clock.Advance(100 * kByteTime);
  const DinLink::Message fader = link.CarryShort(0x00407FB0);
  EXPECT_EQ(fader.bytes, 3u);
  EXPECT_EQ(fader.waitedNanoseconds, 127 * kByteTime);
  EXPECT_EQ(link.BacklogNanoseconds(), 130 * kByteTime);
  // Once the queue is empty nothing waits.
  clock.Advance(1'000'000'000);
  EXPECT_EQ(link.CarryShort(0x000005C0).waitedNanoseconds, 0u);
  const DinLink::Figures figures = link.Totals();
  EXPECT_EQ(figures.messages, 3u);
  EXPECT_EQ(figures.bytes, 232u);
  EXPECT_EQ(figures.shortMessages, 2u);
  EXPECT_EQ(figures.worstShortWaitNanoseconds, 127 * kByteTime);
  EXPECT_EQ(figures.worstLongWaitNanoseconds, 0u);
}

}  // namespace
