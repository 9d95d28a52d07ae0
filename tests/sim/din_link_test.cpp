/*
 * Checks how the simulated MIDI link makes messages wait behind bytes already queued, with a clock
 * moved by hand so that each wait is an exact number of byte times.
 */
#include "sim/din_link.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <vector>

#include "platform/monotonic_clock.h"

namespace {

// 1,000,000,000 ns / 3,125 bytes = 320,000 ns for each byte.
constexpr uint64_t kByteTime = 320000;  // at 3,125 bytes a second

TEST(DinLink, AMessageWaitsForTheBytesQueuedBeforeIt) {
  ManualClock clock(1'000'000'000);
  DinLink link(clock);
  std::vector<BYTE> line(227, 0x01);
  const BYTE head[] = {0xF0, 0x7D, 0x00, 0x12, 0x18, 0x00};
  std::copy(std::begin(head), std::end(head), line.begin());
  line.back() = 0xF7;
  const DinLink::Message first = link.CarryLong(line.data(), static_cast<DWORD>(line.size()));
  EXPECT_TRUE(first.isLine);
  EXPECT_EQ(first.waitedNanoseconds, 0u);
  EXPECT_EQ(first.arrivedNanoseconds, first.handedNanoseconds + 227 * kByteTime);
  // 100 of the 227 bytes have gone out by now, so the next message waits for the other 127, and
  // its own 3 bytes bring the backlog to 130.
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
  // 227 + 3 + 2, since a message with status 0xC0 has one data byte.
  EXPECT_EQ(figures.bytes, 232u);
  EXPECT_EQ(figures.controlMessages, 2u);
  EXPECT_EQ(figures.worstControlWaitNanoseconds, 127 * kByteTime);
  EXPECT_EQ(figures.worstLineWaitNanoseconds, 0u);
}

}  // namespace
