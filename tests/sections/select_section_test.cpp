// SEL presses select host strips; the select LEDs follow the host's current track or the
// selected bus.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "sections/strip_unit_fixture.h"

namespace {

constexpr DWORD kTrack = StripKind::kTrack;
const std::vector<uint8_t> kAck = {0xF0, 0x7D, 0x00, 0x12, 0x05, 0x7F, 0xF7};

// Select LED messages (F0 7D 00 12 03 ...) a unit sent.
size_t SelectLedMessages(const VirtualSurface& hardware) {
  const std::vector<std::vector<uint8_t>> log = hardware.LongLog();
  // Length and fifth byte together pick out the LED messages; an acknowledgement has 7 bytes and
  // 0x05 in that place, so it is not counted.
  return static_cast<size_t>(std::count_if(
      log.begin(), log.end(), [](const std::vector<uint8_t>& m) { return m.size() == 8 && m[4] == 0x03; }));
}

// Which select LEDs of a unit are lit.
std::vector<int> LitSelectLeds(const VirtualSurface& hardware) {
  // Indices come out in ascending order, and the tests compare the whole list, so one LED too many
  // fails just as one missing does.
  std::vector<int> lit;
  for (int i = 0; i < 8; ++i)
    if (hardware.Lit(Leds::Select(i))) lit.push_back(i);
  return lit;
}

// Two units over 32 tracks with the track bank at 16: unit 1's SEL i is track 24 + i.
class SelectSectionTest : public StripUnitTest {
 protected:
  SelectSectionTest() : StripUnitTest({32, 0, 2, 4}) {}
  void SetUp() override {
    AddUnit();
    AddUnit();
    SetState(STATE_TRACK_BANK, 16);
    // Lets the traffic of the setup pass before the logs are emptied, so that what a test finds in
    // them comes from its own actions. The first test below relies on it when it expects the
    // acknowledgement to be the first message.
    Settle();
    host_.ClearLogs();
  }
};

TEST_F(SelectSectionTest, APressSelectsTheHostTrackAndAcknowledges) {
  // Control 35 is SEL 3 of the unit: bank 16, plus 8 for the second unit, plus 3 gives track 27.
  Play(1, HardwareInput::ControlChange(16, 35, 127));
  EXPECT_EQ(StateOf(STATE_SELECTED_TRACK), 27);
  const std::vector<SetParamCall> sets = host_.Mixer().SetParamLog();
  ASSERT_EQ(sets.size(), 1u);
  // The track number appears twice, as the strip in the key and as the value written.
  EXPECT_EQ(sets[0].key, (ParamKey{kTrack, 27, ::ParamType::kCurrentStrip, 0}));
  EXPECT_FLOAT_EQ(sets[0].value, 27.0f);
  EXPECT_EQ(sets[0].touchMode, 1u);
  EXPECT_EQ(Hardware(1).LongLog().front(), kAck);
  EXPECT_EQ(Hardware(1).AckCount(), 1u);
  EXPECT_EQ(Hardware(0).AckCount(), 0u);

  Refresh();
  EXPECT_EQ(LitSelectLeds(Hardware(1)), (std::vector<int>{3}));
  EXPECT_EQ(LitSelectLeds(Hardware(0)), (std::vector<int>{}));
}

struct PressCase {
  const char* name;
  std::vector<int32_t> held;  // states at 1
  int value;
  bool selects;
  int32_t shiftSelect;  // the state's value afterwards (8 untouched; 16 is its limit with two units)
  int32_t ctrlSelect;
};

// Takes over the two units and the bank of 16, so the same press on unit 1 means track 27 in every
// case.
class SelectPressTest : public SelectSectionTest, public testing::WithParamInterface<PressCase> {};

TEST_P(SelectPressTest, ModifiersChooseAStripAndArmKeysBlockTheSelection) {
  const PressCase& c = GetParam();
  for (int32_t id : c.held) SetState(id, 1);
  Play(1, HardwareInput::ControlChange(16, 35, c.value));
  // A blocked press must leave the selection at track 0, where it starts.
  EXPECT_EQ(StateOf(STATE_SELECTED_TRACK), c.selects ? 27 : 0);
  EXPECT_EQ(Hardware(1).AckCount(), c.selects ? 1u : 0u);
  EXPECT_EQ(StateOf(STATE_SHIFT_SELECT), c.shiftSelect);
  EXPECT_EQ(StateOf(STATE_CTRL_SELECT), c.ctrlSelect);
  // With a selecting press each logged call must set the current strip; with any other press none
  // may. An empty log passes this loop, so the checks on the state and the acknowledgements above
  // have to prove the selection itself.
  for (const SetParamCall& set : host_.Mixer().SetParamLog())
    EXPECT_EQ(set.key.type == ::ParamType::kCurrentStrip, c.selects) << set.key;
}

// SHIFT is put together with CTRL and with a held arm key to fix the precedence: SHIFT wins over
// both, while an arm key held alone stops the plain selection.
INSTANTIATE_TEST_SUITE_P(
    Presses, SelectPressTest,
    testing::Values(PressCase{"Plain", {}, 127, true, 8, 8}, PressCase{"Release", {}, 0, false, 8, 8},
                    PressCase{"Shift", {STATE_SHIFT}, 127, false, 16, 8},
                    PressCase{"ShiftWinsOverCtrl", {STATE_SHIFT, STATE_CTRL}, 127, false, 16, 8},
                    PressCase{"ShiftIsNotBlockedByArm", {STATE_SHIFT, STATE_ARM_HELD}, 127, false, 16, 8},
                    PressCase{"Ctrl", {STATE_CTRL}, 127, false, 8, 16},
                    PressCase{"ArmHeld", {STATE_ARM_HELD}, 127, false, 8, 8},
                    PressCase{"ArmAltHeld", {STATE_ARM_ALT_HELD}, 127, false, 8, 8}),
    CaseName());

class TwelveTrackTest : public StripUnitTest {
 protected:
  TwelveTrackTest() : StripUnitTest({12, 0, 1, 4}) {}
};

TEST_F(TwelveTrackTest, APressBeyondTheHostsTracksIsIgnored) {
  AddUnit();
  SetState(STATE_TRACK_BANK, 8);
  // Only strips 0 to 3 have a track at this bank. If the bank had been pulled back to fit the 12
  // tracks, the presses below would mean other tracks, so the test stops here.
  ASSERT_EQ(StateOf(STATE_TRACK_BANK), 8);
  Settle();
  host_.ClearLogs();
  Play(0, HardwareInput::SelectPress(5));  // track 13
  EXPECT_EQ(Hardware().AckCount(), 0u);
  EXPECT_TRUE(host_.Mixer().SetParamLog().empty());
  // Shows that the first press was refused for its track and not because the unit was deaf. The
  // logs are not cleared in between, so the count of 1 covers both presses.
  Play(0, HardwareInput::SelectPress(3));  // track 11, the last
  EXPECT_EQ(Hardware().AckCount(), 1u);
  EXPECT_EQ(StateOf(STATE_SELECTED_TRACK), 11);
}

TEST_F(StripUnitTest, APressWithoutAMixerIsIgnoredEntirely) {
  // Hidden before the unit is added, so the unit never sees a mixer.
  host_.Faults().HideInterface(HostInterface::Mixer);
  AddUnit();
  Play(0, HardwareInput::SelectPress(2));
  EXPECT_EQ(Hardware().AckCount(), 0u);
  EXPECT_EQ(StateOf(STATE_SELECTED_TRACK), 0);
}

TEST_F(SelectSectionTest, TheLedsFollowTheHostsCurrentTrackAndSendNothingWhenUnchanged) {
  // Moves the bank back from the 16 of SetUp: unit 0 now shows tracks 0 to 7 and unit 1 tracks 8
  // to 15.
  SetState(STATE_TRACK_BANK, 0);
  SetState(STATE_SELECTED_TRACK, 5);
  host_.Mixer().SetCurrentStrip(kTrack, 3);
  Refresh();
  EXPECT_EQ(StateOf(STATE_SELECTED_TRACK), 3) << "the host's selection wins";
  EXPECT_EQ(LitSelectLeds(Hardware(0)), (std::vector<int>{3}));
  EXPECT_EQ(LitSelectLeds(Hardware(1)), (std::vector<int>{}));
  EXPECT_EQ(Hardware(1).Led(Leds::Select(7)), 0) << "an expansion unit shows its LEDs dark";

  host_.ClearLogs();
  Refresh(3);
  EXPECT_EQ(SelectLedMessages(Hardware(0)), 0u);
  EXPECT_EQ(SelectLedMessages(Hardware(1)), 0u);

  // Track 9 is strip 1 of the second unit, so the lit LED leaves one unit and appears on the
  // other, and both have something to send.
  host_.Mixer().SetCurrentStrip(kTrack, 9);
  Refresh();
  EXPECT_EQ(LitSelectLeds(Hardware(0)), (std::vector<int>{}));
  EXPECT_EQ(LitSelectLeds(Hardware(1)), (std::vector<int>{1}));
  // One walk over the eight LEDs of each unit whose lit LED changed.
  EXPECT_EQ(SelectLedMessages(Hardware(0)), 8u);
  EXPECT_EQ(SelectLedMessages(Hardware(1)), 8u);
}

TEST_F(SelectSectionTest, WithBusesShownTheLedsFollowTheSelectedBus) {
  // The host's track 1 differs from the selected bus 2, so the LED that lights tells which of the
  // two is followed.
  host_.Mixer().SetCurrentStrip(kTrack, 1);
  SetState(STATE_STRIP_KIND, 1);
  SetState(STATE_SELECTED_BUS, 2);
  Refresh();
  EXPECT_EQ(LitSelectLeds(Hardware(0)), (std::vector<int>{2}));
  EXPECT_EQ(LitSelectLeds(Hardware(1)), (std::vector<int>{}));

  host_.ClearLogs();
  Play(0, HardwareInput::SelectPress(3));
  EXPECT_EQ(StateOf(STATE_SELECTED_BUS), 3);
  EXPECT_TRUE(host_.Mixer().SetParamLog().empty()) << "a bus selection stays on the surface";
  // Read straight after the press, with no Refresh called by the test in between.
  EXPECT_EQ(LitSelectLeds(Hardware(0)), (std::vector<int>{3}));
}

TEST_F(StripUnitTest, OddCurrentStripsFromTheHostLightNothing) {
  AddUnit();
  Settle();
  // None of these is a usable strip number. Converting NaN or 1e30 to an integer is undefined in
  // C++, so the value has to be checked while it is still a float.
  for (float odd : {std::nanf(""), -5.0f, 1e30f, -1e30f}) {
    host_.Faults().ForceParam({kTrack, 0, ::ParamType::kCurrentStrip, 0}, odd);
    Refresh();
    EXPECT_GE(StateOf(STATE_SELECTED_TRACK), 0) << odd;
    const std::vector<int> lit = LitSelectLeds(Hardware());
    // Two outcomes pass, a dark row or LED 0 alone; any other lit LED means that an odd value was
    // taken for a strip.
    EXPECT_TRUE(lit.empty() || lit == std::vector<int>{0}) << odd;
  }
}

}  // namespace
