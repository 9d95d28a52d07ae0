/*
 * Checks how StepTime moves a host time record forward or backward by a step record of the same
 * format. Helpers build the records, either from measure, beat and tick or by copying one value to
 * a byte offset, and the results are read back from the same place. Format 5 holds measure, beat
 * and tick, format 1 a double, formats 2 and 4 a 64-bit integer, and 3 and 6 a 32-bit one; format
 * 7 stands for the unknown ones. A step back stops at the start, and the cases at an integer's
 * largest value stay there instead of wrapping.
 */
#include "transport/transport_time.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Builds positions as well as steps, since both are the same kind of record.
HostTimeRecord Mbt(int32_t measure, int16_t beat, int16_t tick) {
  HostTimeRecord record = MakeMeasureStep(measure, beat, tick);
  return record;
}

// The width of T decides how many bytes are written, so the caller must pass the exact type of the
// format. The other bytes stay zero, which the neighbour checks below rely on.
template <typename T>
HostTimeRecord Plain(uint32_t format, T value, size_t offset = 0) {
  HostTimeRecord record{};
  record.format = format;
  std::memcpy(record.position + offset, &value, sizeof value);
  return record;
}

// T cannot be deduced and must be named, with the same width and offset that the record was built
// with.
template <typename T>
T Read(const HostTimeRecord& record, size_t offset = 0) {
  T value;
  std::memcpy(&value, record.position + offset, sizeof value);
  return value;
}

// Steps are given as positive amounts; the direction is only in backward.
struct MbtCase {
  const char* name;
  MeasureBeatTick from;
  MeasureBeatTick step;
  bool backward;
  MeasureBeatTick expected;
};

TEST(StepTime, MeasureBeatTickStepsKeepToBarsAndBeatsAndNeverPassTheStart) {
  // StepTime is given no bar length, so beats are not carried across bars: one beat back from 5,
  // 1, 0 gives beat 0 of bar 5. Larger units drop the smaller ones, as in 5, 2, 300 plus a beat,
  // which gives 5, 3, 0. Anything before 1, 1, 0 becomes 1, 1, 0, even on a step forward.
  const MbtCase cases[] = {
      {"measure back from a bar start", {5, 1, 0}, {1, 0, 0}, true, {4, 1, 0}},
      {"measure back from inside a bar", {5, 3, 120}, {1, 0, 0}, true, {5, 1, 0}},
      {"measure back from the first bar", {1, 1, 0}, {1, 0, 0}, true, {1, 1, 0}},
      {"measure back inside the first bar", {1, 2, 10}, {1, 0, 0}, true, {1, 1, 0}},
      {"measure forward", {5, 3, 120}, {1, 0, 0}, false, {6, 1, 0}},
      {"beat back from inside a beat", {5, 3, 120}, {0, 1, 0}, true, {5, 3, 0}},
      {"beat back from a beat start", {5, 3, 0}, {0, 1, 0}, true, {5, 2, 0}},
      {"beat back across a bar is left unnormalised", {5, 1, 0}, {0, 1, 0}, true, {5, 0, 0}},
      {"beat back at the start", {1, 1, 0}, {0, 1, 0}, true, {1, 1, 0}},
      {"beat forward past the bar is left unnormalised", {5, 4, 0}, {0, 1, 0}, false, {5, 5, 0}},
      {"beat forward drops the ticks", {5, 2, 300}, {0, 1, 0}, false, {5, 3, 0}},
      {"ticks forward", {5, 3, 120}, {0, 0, 100}, false, {5, 3, 220}},
      {"ticks back", {5, 3, 120}, {0, 0, 100}, true, {5, 3, 20}},
      {"ticks back before the start", {1, 1, 50}, {0, 0, 100}, true, {1, 1, 0}},
      {"ticks back below a later beat stay negative", {5, 3, 50}, {0, 0, 100}, true, {5, 3, -50}},
      {"a host position before the start", {0, 3, 10}, {0, 0, 100}, false, {1, 1, 0}},
      {"an absurd measure saturates",
       {std::numeric_limits<int32_t>::max(), 1, 0},
       {1, 0, 0},
       false,
       {std::numeric_limits<int32_t>::max(), 1, 0}},
      {"an absurd beat saturates",
       {5, std::numeric_limits<int16_t>::max(), 0},
       {0, 1, 0},
       false,
       {5, std::numeric_limits<int16_t>::max(), 0}},
  };
  for (const MbtCase& c : cases) {
    SCOPED_TRACE(c.name);
    HostTimeRecord time = Mbt(c.from.measure, c.from.beat, c.from.tick);
    StepTime(time, Mbt(c.step.measure, c.step.beat, c.step.tick), c.backward);
    const MeasureBeatTick moved = ReadMeasureBeatTick(time);
    // The step must not change the format, or the host would read the fields wrongly.
    EXPECT_EQ(time.format, 5u);
    EXPECT_EQ(moved.measure, c.expected.measure);
    EXPECT_EQ(moved.beat, c.expected.beat);
    EXPECT_EQ(moved.tick, c.expected.tick);
  }
}

TEST(StepTime, LinearFormatsStepInTheirOwnFieldAndStopAtZero) {
  struct Case {
    const char* name;
    uint32_t format;
    // 64 bits hold the values of every format here; the switch narrows them to the real field
    // type.
    int64_t from;
    int64_t step;
    bool backward;
    int64_t expected;
  };
  // 100 samples less 22050 would be negative and gives 0. The largest 32-bit tick plus 5 stays at
  // that value.
  const Case cases[] = {
      {"samples forward", 2, 44100, 22050, false, 66150},
      {"samples back below zero", 2, 100, 22050, true, 0},
      {"milliseconds back", 4, 5000, 1000, true, 4000},
      {"milliseconds at the limit", 4, std::numeric_limits<int64_t>::max(), 1, false,
       std::numeric_limits<int64_t>::max()},
      {"ticks forward", 3, 960, 480, false, 1440},
      {"ticks back below zero", 3, 10, 480, true, 0},
      {"ticks at the limit", 3, std::numeric_limits<int32_t>::max(), 5, false, std::numeric_limits<int32_t>::max()},
      {"frames back", 6, 90, 30, true, 60},
      {"frames back below zero", 6, 5, 30, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostTimeRecord time{};
    HostTimeRecord step{};
    int64_t moved = 0;
    switch (c.format) {
      case 3:
        time = Plain(3, static_cast<int32_t>(c.from));
        step = Plain(3, static_cast<int32_t>(c.step));
        StepTime(time, step, c.backward);
        moved = Read<int32_t>(time);
        // The four bytes behind the tick must stay zero, which catches a step that writes a 64-bit
        // value.
        EXPECT_EQ(Read<int32_t>(time, 4), 0);
        break;
      case 6:
        time = Plain(6, static_cast<int32_t>(c.from), 4);
        step = Plain(6, static_cast<int32_t>(c.step), 4);
        StepTime(time, step, c.backward);
        moved = Read<int32_t>(time, 4);
        // Format 6 keeps its count at offset 4; the four bytes before it must not be touched.
        EXPECT_EQ(Read<int32_t>(time, 0), 0);
        break;
      default:
        time = Plain(c.format, c.from);
        step = Plain(c.format, c.step);
        StepTime(time, step, c.backward);
        moved = Read<int64_t>(time);
        break;
    }
    EXPECT_EQ(moved, c.expected);
  }
}

TEST(StepTime, SecondsStepAsFloatingPointAndAStrangeHostValueCountsAsTheStart) {
  struct Case {
    double from;
    double step;
    bool backward;
    double expected;
  };
  // NaN counts as 0 before the step, so the result is 1.0. Minus infinity is still below the start
  // after adding 1.0 and becomes 0.0.
  const Case cases[] = {{2.5, 1.0, false, 3.5},
                        {2.5, 1.0, true, 1.5},
                        {0.5, 1.0, true, 0.0},
                        {std::nan(""), 1.0, false, 1.0},
                        {-std::numeric_limits<double>::infinity(), 1.0, false, 0.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from);
    HostTimeRecord time = Plain(1, c.from);
    StepTime(time, Plain(1, c.step), c.backward);
    EXPECT_DOUBLE_EQ(Read<double>(time), c.expected);
  }
}

TEST(StepTime, UnknownFormatsAreLeftAlone) {
  HostTimeRecord time = Plain(7, int64_t{1234});
  const HostTimeRecord before = time;
  StepTime(time, Plain(7, int64_t{1}), false);
  // Compares the whole record, so a change to the format or to any byte outside the value is
  // noticed too.
  EXPECT_EQ(std::memcmp(&time, &before, sizeof time), 0);
}

}  // namespace
