/*
 * Moves a host time record by one step, in place. StepTime picks the arithmetic from the format of
 * the record being moved and does not look at the step's own format: doubles for seconds, a 64-bit
 * sum for the integer formats, StepMeasures for bars, beats and ticks. Values are copied in and
 * out of the record's position bytes by offset, and nothing is kept between calls.
 */
#include "transport/transport_time.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "host/host_numbers.h"

namespace {

// Copies bytes instead of casting the pointer, so the offset need not be aligned for T. The caller
// must keep offset plus sizeof(T) inside the position bytes.
template <typename T>
T Read(const HostTimeRecord& record, size_t offset) {
  T value;
  std::memcpy(&value, record.position + offset, sizeof value);
  return value;
}

template <typename T>
void Write(HostTimeRecord& record, size_t offset, T value) {
  std::memcpy(record.position + offset, &value, sizeof value);
}

template <typename T>
T Saturate(int64_t value) {
  if (value > std::numeric_limits<T>::max()) return std::numeric_limits<T>::max();
  if (value < std::numeric_limits<T>::min()) return std::numeric_limits<T>::min();
  return static_cast<T>(value);
}

// a + b or a - b, held at the int64 limits; never below 0.
int64_t StepNonNegative(int64_t a, int64_t b, bool backward) {
  int64_t result = 0;
  const bool overflow = backward ? __builtin_sub_overflow(a, b, &result) : __builtin_add_overflow(a, b, &result);
  // The sign of b tells which limit was passed: taking away a positive b can only pass the
  // minimum, which the return then turns into 0.
  if (overflow)
    result = (backward ? b > 0 : b < 0) ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  return result < 0 ? 0 : result;
}

template <typename T>
void StepInteger(HostTimeRecord& time, const HostTimeRecord& step, size_t offset, bool backward) {
  // Sums in 64 bits and clamps on the way back: 2147483000 plus 1000 in a 32-bit field is stored
  // as 2147483647.
  const int64_t moved = StepNonNegative(Read<T>(time, offset), Read<T>(step, offset), backward);
  Write<T>(time, offset, Saturate<T>(moved));
}

void StepMeasures(MeasureBeatTick& t, const MeasureBeatTick& s, bool backward) {
  if (backward) {
    if (s.measure != 0) {
      // From inside a bar back to its start; from a bar start to the previous one.
      int64_t measure = t.measure;
      // One bar back takes 5:3:0 to 5:1:0, and 5:1:0 to 4:1:0.
      if (t.beat == 1 && t.tick == 0) measure -= s.measure;
      t.measure = Saturate<int32_t>(measure < 1 ? 1 : measure);
      t.beat = 1;
    }
    if (s.beat != 0) {
      int32_t beat = t.beat;
      // Must read the tick before it is cleared below: one beat back takes 3:2:120 to 3:2:0, and
      // 3:2:0 to 3:1:0.
      if (t.tick == 0) beat -= s.beat;
      if (t.measure == 1 && beat < 1) beat = 1;
      t.beat = Saturate<int16_t>(beat);
    }
    t.tick = s.tick != 0 ? Saturate<int16_t>(int32_t{t.tick} - s.tick) : int16_t{0};
  } else {
    if (s.measure != 0) {
      t.measure = Saturate<int32_t>(int64_t{t.measure} + s.measure);
      t.beat = 1;
    }
    if (s.beat != 0) t.beat = Saturate<int16_t>(int32_t{t.beat} + s.beat);
    t.tick = s.tick != 0 ? Saturate<int16_t>(int32_t{t.tick} + s.tick) : int16_t{0};
  }
  // 1:1:-20 becomes 1:1:0, but 1:2:-20 and 3:0:0 stay as they are.
  if (t.measure < 1 || (t.measure == 1 && (t.beat < 1 || (t.beat == 1 && t.tick < 0)))) t = {1, 1, 0};
}

}  // namespace

MeasureBeatTick ReadMeasureBeatTick(const HostTimeRecord& record) {
  return {Read<int32_t>(record, 0), Read<int16_t>(record, 4), Read<int16_t>(record, 6)};
}

void WriteMeasureBeatTick(HostTimeRecord& record, const MeasureBeatTick& position) {
  Write(record, 0, position.measure);
  Write(record, 4, position.beat);
  Write(record, 6, position.tick);
}

HostTimeRecord MakeMeasureStep(int32_t measures, int16_t beats, int16_t ticks) {
  HostTimeRecord step{};
  step.format = TimeFormat::kMeasureBeatTick;
  WriteMeasureBeatTick(step, {measures, beats, ticks});
  return step;
}

void StepTime(HostTimeRecord& time, const HostTimeRecord& step, bool backward) {
  switch (time.format) {
    case TimeFormat::kSeconds: {
      double position = Read<double>(time, 0);
      if (std::isnan(position)) position = 0.0;
      const double amount = Read<double>(step, 0);
      double moved = backward ? position - amount : position + amount;
      // A NaN step, or infinity minus infinity, also ends at 0.
      if (std::isnan(moved) || moved < 0.0) moved = 0.0;
      Write(time, 0, moved);
      return;
    }
    case TimeFormat::kSamples:
    case TimeFormat::kMilliseconds:
      StepInteger<int64_t>(time, step, 0, backward);
      return;
    case TimeFormat::kTicks:
      StepInteger<int32_t>(time, step, 0, backward);
      return;
    case TimeFormat::kFrames:
      // The frame number is at byte 4; bytes 0 to 3 are neither read nor changed.
      StepInteger<int32_t>(time, step, 4, backward);
      return;
    case TimeFormat::kMeasureBeatTick: {
      MeasureBeatTick position = ReadMeasureBeatTick(time);
      StepMeasures(position, ReadMeasureBeatTick(step), backward);
      WriteMeasureBeatTick(time, position);
      return;
    }
    default:
      return;
  }
}
