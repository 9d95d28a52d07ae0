/*
 * Checks how the jog mode and the shift state together choose the step kept by the hub's transport
 * section. The test sets shift, then the mode, and unpacks the resulting record with Read. Shift
 * cuts mode 3 from 1000 ticks to 100 but leaves mode 1 at one measure.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "params/state_ids.h"
#include "params/surface_state.h"
#include "support/module_objects.h"

namespace {

class HubJog : public FreshContext {};

struct Step {
  int32_t measures;
  int16_t beats;
  int16_t ticks;
};

// The position is packed: measures in bytes 0 to 3, beats in 4 and 5, ticks in 6 and 7. Copying
// avoids any alignment demand.
Step Read(const HostTimeRecord& record) {
  Step step{};
  std::memcpy(&step.measures, record.position, 4);
  std::memcpy(&step.beats, record.position + 4, 2);
  std::memcpy(&step.ticks, record.position + 6, 2);
  return step;
}

TEST_F(HubJog, ModesSetTheTransportsJogStep) {
  const Step initial = Read(GetHub()->TransportSection().JogStep());
  EXPECT_EQ(GetHub()->TransportSection().JogStep().format, 5u);
  EXPECT_EQ(initial.measures, 1);

  struct Case {
    int mode;
    int shift;
    Step expected;
  };
  const Case cases[] = {
      {1, 0, {1, 0, 0}}, {2, 0, {0, 1, 0}}, {3, 0, {0, 0, 1000}}, {3, 1, {0, 0, 100}}, {1, 1, {1, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " shift " << c.shift);
    GetHub()->FindState(STATE_SHIFT)->SetRange(0, 1);
    GetHub()->FindState(STATE_SHIFT)->SetValue(c.shift);
    EXPECT_EQ(GetHub()->SetJogMode(c.mode), S_OK);
    const HostTimeRecord record = GetHub()->TransportSection().JogStep();
    EXPECT_EQ(record.format, 5u);
    const Step step = Read(record);
    EXPECT_EQ(step.measures, c.expected.measures);
    EXPECT_EQ(step.beats, c.expected.beats);
    EXPECT_EQ(step.ticks, c.expected.ticks);
  }
}

}  // namespace
