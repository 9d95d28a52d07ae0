/*
 * Checks the pacing of a slow link against a clock moved by hand. MaySend asks whether a message
 * of a given length may go now, Count charges the bytes that were sent, and passing time pays them
 * off, up to a burst of two lines.
 */
#include "midi/wire_budget.h"

#include <gtest/gtest.h>

#include "platform/monotonic_clock.h"

namespace {

constexpr uint32_t kLine = 227;
// One byte at 3,125 bytes a second.
constexpr uint64_t kByteTime = 320000;

TEST(WireBudget, TwoLinesGoAtOnceThenOneAsTheWireFrees) {
  ManualClock clock(5'000'000'000);
  CWireBudget budget(clock, 3125);
  for (int line = 0; line < 2; ++line) {
    ASSERT_TRUE(budget.MaySend(kLine)) << line;
    budget.Count(kLine);
  }
  EXPECT_FALSE(budget.MaySend(kLine));
  // 227 bytes at 320,000 ns each take 72.64 ms; one nanosecond less is still too early.
  clock.Advance(kLine * kByteTime - 1);
  EXPECT_FALSE(budget.MaySend(kLine));
  clock.Advance(1);
  EXPECT_TRUE(budget.MaySend(kLine));
  // Idle time saves no more than the burst.
  clock.Advance(60'000'000'000);
  budget.Count(2 * kLine);
  EXPECT_FALSE(budget.MaySend(1));
}

TEST(WireBudget, WhatIsNeverHeldStillCountsAndZeroLiftsTheLimit) {
  ManualClock clock;
  CWireBudget paced(clock, 3125);
  CWireBudget unlimited(clock, 0);
  // Fader and LED messages beyond the burst: the link is busy, a line must wait.
  for (int message = 0; message < 200; ++message) {
    paced.Count(3);
    unlimited.Count(3);
  }
  EXPECT_FALSE(paced.MaySend(kLine));
  EXPECT_TRUE(unlimited.MaySend(kLine));
  // 600 bytes were counted against a burst of 454, which leaves 146 to pay off; the waiting line
  // needs 227 more, 373 byte times in all.
  clock.Advance((600 - 2 * kLine + kLine) * kByteTime);
  EXPECT_TRUE(paced.MaySend(kLine));
}

TEST(WireBudget, ShortMessagesCountTheirLengthOnTheWire) {
  // The status is the low byte and decides the length; 0x7F has no status bit and counts as 0.
  const struct {
    DWORD message;
    uint32_t length;
  } cases[] = {{0x007F45B0, 3}, {0x00403C90, 3}, {0x00000080, 3}, {0x00007FE0, 3}, {0x000005C0, 2},
               {0x000040D0, 2}, {0x000010F1, 2}, {0x000005F3, 2}, {0x000102F2, 3}, {0x000000F8, 1},
               {0x000000FE, 1}, {0x000000F6, 1}, {0x0000007F, 0}};
  for (const auto& c : cases) EXPECT_EQ(ShortMessageWireLength(c.message), c.length) << std::hex << c.message;
}

}  // namespace
