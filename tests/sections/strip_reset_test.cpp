// SHIFT+SEL and CTRL+SEL reset the fader or knob of exactly the strip pressed, on whichever unit
// shows it; the states that record the choice never reset anything themselves.
#include <gtest/gtest.h>

#include <vector>

#include "sections/strip_unit_fixture.h"

namespace {

constexpr DWORD kTrack = StripKind::kTrack;

// Two units (offsets 0 and 8) over 24 tracks, banked to 8: unit u's cell c shows track 8 + 8u + c.
// Every volume, pan and send level starts away from its home value.
class StripResetTest : public StripUnitTest {
 protected:
  void SetUp() override {
    for (DWORD track = 0; track < 24; ++track) {
      host_.Mixer().SetParamValue({kTrack, track, ::ParamType::kVolume, 0}, 0.1f);
      host_.Mixer().SetParamValue({kTrack, track, ::ParamType::kPan, 0}, 0.1f);
      host_.Mixer().SetParamValue({kTrack, track, ::ParamType::kSendLevel, 2}, 0.1f);
    }
    AddUnit();
    AddUnit();
    SetState(STATE_TRACK_BANK, 8);
    Refresh();
    host_.ClearLogs();
  }
};

struct ResetCase {
  const char* name;
  size_t unit;
  int cell;
  int32_t modifier;  // STATE_SHIFT or STATE_CTRL
  int32_t flip;
  int32_t assign;
  int32_t stripKind;  // STATE_STRIP_KIND: 0 tracks (banked to 8), 1 buses (bank 0)
  ParamKey reset;
  float home;
  DWORD touchMode;  // 0 from the fader, 2 from the knob
};

class StripResetCaseTest : public StripResetTest, public testing::WithParamInterface<ResetCase> {};

TEST_P(StripResetCaseTest, ReachesOnlyTheStripPressed) {
  const ResetCase& c = GetParam();
  SetState(STATE_STRIP_KIND, c.stripKind);
  SetState(STATE_ENCODER_ASSIGN, c.assign);
  SetState(STATE_FLIP, c.flip);
  SetState(c.modifier, 1);
  Play(c.unit, HardwareInput::SelectPress(c.cell));

  const std::vector<SetParamCall> sets = host_.Mixer().SetParamLog();
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(sets[0].key, c.reset);
  EXPECT_FLOAT_EQ(sets[0].value, c.home);
  EXPECT_EQ(sets[0].touchMode, c.touchMode);
  EXPECT_EQ(Hardware(0).AckCount() + Hardware(1).AckCount(), 0u);
  // The state keeps the staged index, limited to its range (16 with two units): alone it could
  // not have named track 19.
  const int32_t chosen = c.modifier == STATE_SHIFT ? STATE_SHIFT_SELECT : STATE_CTRL_SELECT;
  EXPECT_EQ(StateOf(chosen), std::min<int32_t>(static_cast<int32_t>(c.reset.strip), 16));
}

INSTANTIATE_TEST_SUITE_P(
    Presses, StripResetCaseTest,
    testing::Values(
        ResetCase{"ShiftOnFirstUnit", 0, 3, STATE_SHIFT, 0, 0, 0, {kTrack, 11, 0, 0}, 0.795f, 0},
        ResetCase{"ShiftOnExpansionUnit", 1, 3, STATE_SHIFT, 0, 0, 0, {kTrack, 19, 0, 0}, 0.795f, 0},
        ResetCase{"CtrlOnExpansionUnit", 1, 3, STATE_CTRL, 0, 0, 0, {kTrack, 19, 1, 0}, 0.5f, 2},
        ResetCase{"ShiftUnderFlipHomesTheKnobsVolume", 0, 3, STATE_SHIFT, 1, 0, 0, {kTrack, 11, 0, 0}, 0.795f, 2},
        ResetCase{"CtrlUnderFlipCentresTheFadersPan", 0, 3, STATE_CTRL, 1, 0, 0, {kTrack, 11, 1, 0}, 0.5f, 0},
        ResetCase{"ShiftOnABus", 0, 2, STATE_SHIFT, 0, 0, 1, {StripKind::kBus, 2, 0, 0}, 0.795f, 0},
        ResetCase{"CtrlOnAnAssignedSend", 1, 7, STATE_CTRL, 0, 3, 0, {kTrack, 23, 21, 2}, 0.795f, 2}),
    CaseName());

TEST_F(StripResetTest, ShiftWinsOverCtrlAndTheArmKeysDoNotBlockIt) {
  SetState(STATE_SHIFT, 1);
  SetState(STATE_CTRL, 1);
  SetState(STATE_ARM_HELD, 1);
  Play(0, HardwareInput::SelectPress(2));
  // The held arm key also lets the same press arm the track.
  std::vector<ParamKey> sets;
  for (const SetParamCall& set : host_.Mixer().SetParamLog()) sets.push_back(set.key);
  EXPECT_EQ(sets,
            (std::vector<ParamKey>{{kTrack, 10, ::ParamType::kVolume, 0}, {kTrack, 10, ::ParamType::kRecordArm, 0}}));
}

TEST_F(StripResetTest, TheSelectStatesAloneResetNothing) {
  // Plain values, also ones that name a strip shown.
  for (int32_t id : {STATE_SHIFT_SELECT, STATE_CTRL_SELECT})
    for (int32_t value : {0, 3, 11, 16}) SetState(id, value);
  // Staged and applied.
  (&TestRegistry())->Stage(STATE_SHIFT_SELECT, 11);
  (&TestRegistry())->ApplyStaged();
  // Restored from a project.
  (&TestRegistry())->SetLoading(1);
  SetState(STATE_SHIFT_SELECT, 12);
  SetState(STATE_CTRL_SELECT, 12);
  (&TestRegistry())->SetLoading(0);
  (&TestRegistry())->ApplyStaged();
  Refresh();
  EXPECT_TRUE(host_.Mixer().SetParamLog().empty());
}

TEST_F(StripUnitTest, ASubscriptionsFirstDeliveryResetsNothing) {
  SetState(STATE_SHIFT_SELECT, 3);
  SetState(STATE_CTRL_SELECT, 4);
  host_.Mixer().SetParamValue({kTrack, 3, ::ParamType::kVolume, 0}, 0.1f);
  AddUnit();
  Settle();
  for (const SetParamCall& set : host_.Mixer().SetParamLog())
    EXPECT_EQ(set.key.type, ::ParamType::kCurrentStrip) << set.key;
  EXPECT_FLOAT_EQ(host_.Mixer().Param({kTrack, 3, ::ParamType::kVolume, 0}), 0.1f);
}

TEST_F(StripResetTest, APressBeyondTheLastTrackResetsNothing) {
  SetState(STATE_TRACK_BANK, 16);
  SetState(STATE_SHIFT, 1);
  Play(1, HardwareInput::SelectPress(0));  // track 24 of 24
  EXPECT_TRUE(host_.Mixer().SetParamLog().empty());
}

}  // namespace
