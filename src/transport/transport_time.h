// Locate arithmetic on the host's time record: one step forward or back in the record's own
// format, never before the start of the song.
#pragma once

#include <cstdint>

#include "host/host_interfaces.h"

// Moves `time` by `step` (an amount in the same format as time.format). Positions that would
// fall before the start become the start (0, or 1:1:0); beats and ticks are not carried into the
// next beat or bar, so the host receives the record unnormalised. Arithmetic saturates rather than
// wrapping on absurd host values; a NaN position in seconds counts as 0. Unknown formats are left
// unchanged.
void StepTime(HostTimeRecord& time, const HostTimeRecord& step, bool backward);

// A step record of format 5: measures, beats, ticks.
HostTimeRecord MakeMeasureStep(int32_t measures, int16_t beats, int16_t ticks);

struct MeasureBeatTick {
  int32_t measure;
  int16_t beat;
  int16_t tick;
};
MeasureBeatTick ReadMeasureBeatTick(const HostTimeRecord& record);
void WriteMeasureBeatTick(HostTimeRecord& record, const MeasureBeatTick& position);
