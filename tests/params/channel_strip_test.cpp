// The channel strip through the simulated host: what each control drives, how the states rebind
// it, what it sends back and what its display cell shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "midi/midi_test_support.h"
#include "sections/strip_unit_fixture.h"

namespace {

using HardwareInput::ControlChange;

constexpr DWORD kTrack = StripKind::kTrack;

// Short messages the unit sent on one controller of channel 16.
size_t SentOnController(const VirtualSurface& hardware, int controller) {
  // Status 0xBF is a control change (0xB0) on channel 16 (low nibble 15), and the next byte is the
  // controller. Kept in a local so that begin and end belong to the same vector.
  const std::vector<DWORD> log = hardware.ShortLog();
  return static_cast<size_t>(std::count_if(log.begin(), log.end(), [&](DWORD m) {
    return (m & 0xFF) == 0xBF && static_cast<int>((m >> 8) & 0x7F) == controller;
  }));
}

class ChannelStripTest : public StripUnitTest {
 protected:
  // Derived suites start with the unit settled on the project's first tracks and with empty host
  // logs, so the calls they count are their own.
  void SetUp() override {
    AddUnit();
    Settle();
    host_.ClearLogs();
  }
  CChannelStrip& Strip(int cell) { return Unit(0).Strip(cell); }
  std::vector<SetParamCall> SetParams() { return host_.Mixer().SetParamLog(); }
};

// ---- fader ----

struct FaderCase {
  const char* name;
  int cell;
  // Controller of the upper seven bits of the position; `low` carries the lower seven and is
  // numbered 16 higher in both cases.
  int high;
  int low;
};

class StripFaderTest : public ChannelStripTest, public testing::WithParamInterface<FaderCase> {};

TEST_P(StripFaderTest, MovesTheHostVolumeWithTouchAndRelease) {
  const FaderCase& c = GetParam();
  Play(0, HardwareInput::FaderTouch(c.cell, true));
  // Sent as raw controllers so that the numbers in the table are put to the test. 8192 splits into
  // 64 on the high controller and 0 on the low one, and the pair must reach the host as one call.
  Play(0, ControlChange(16, c.high, 8192 >> 7));
  Play(0, ControlChange(16, c.low, 8192 & 0x7F));
  Play(0, HardwareInput::FaderTouch(c.cell, false));

  const ParamKey volume{kTrack, static_cast<DWORD>(c.cell), ::ParamType::kVolume, 0};
  const std::vector<SetParamCall> sets = SetParams();
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(sets[0].key, volume);
  EXPECT_NEAR(sets[0].value, 8192.0f / 16383.0f, 1e-6);
  EXPECT_EQ(sets[0].touchMode, 0u) << "moved while the host holds the touch";
  const std::vector<TouchCall> touches = host_.Mixer().TouchLog();
  ASSERT_EQ(touches.size(), 2u);
  EXPECT_EQ(touches[0].key, volume);
  EXPECT_TRUE(touches[0].touched);
  EXPECT_FALSE(touches[1].touched);
}

INSTANTIATE_TEST_SUITE_P(Cells, StripFaderTest,
                         testing::Values(FaderCase{"Cell0On79And95", 0, 79, 95},
                                         FaderCase{"Cell5On69And85", 5, 69, 85}),
                         CaseName());

TEST_F(ChannelStripTest, TheMotorFaderIsSentOnceAndNotAgainWhileUnchanged) {
  host_.Mixer().SetParamValue({kTrack, 0, ::ParamType::kVolume, 0}, 0.25f);
  Refresh(2);
  EXPECT_EQ(Hardware().Fader(0), 4096);  // trunc(16383 x 0.25 + 0.5)
  // One message on each controller after two refreshes: 4096 goes out as 32 on 79 and 0 on 95, and
  // the second refresh finds nothing new to send.
  EXPECT_EQ(SentOnController(Hardware(), 79), 1u);
  EXPECT_EQ(SentOnController(Hardware(), 95), 1u);

  Hardware().ClearLogs();
  Refresh(3);
  EXPECT_EQ(SentOnController(Hardware(), 79), 0u);
  EXPECT_EQ(SentOnController(Hardware(), 95), 0u);
}

// ---- knob ----

struct KnobCase {
  const char* name;
  std::vector<std::pair<int32_t, int32_t>> states;  // set in this order before the turn
  // Signed: negative values turn the knob back.
  int detents;
  int position;  // of 127, from 64 (pan centre)
};

class StripKnobTest : public ChannelStripTest, public testing::WithParamInterface<KnobCase> {};

TEST_P(StripKnobTest, ADetentMovesPanByTheStepOfShiftAndFine) {
  const KnobCase& c = GetParam();
  // The order matters, because the step size follows the latest change of shift or fine and not
  // the combination of both.
  for (const auto& [id, value] : c.states) SetState(id, value);
  Play(0, HardwareInput::KnobTurn(2, c.detents));  // controller 106
  const std::vector<SetParamCall> sets = SetParams();
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(sets[0].key, (ParamKey{kTrack, 2, ::ParamType::kPan, 0}));
  EXPECT_NEAR(sets[0].value, c.position / 127.0f, 1e-6);
  // The knob has no touch sensor message behind it, so its moves carry mode 2, the same as an
  // untouched fader.
  EXPECT_EQ(sets[0].touchMode, 2u);
}

// A coarse detent is worth 9 positions (64 to 73, or back to 55) and a fine one is worth 1. In the
// last two rows one of the two keys is still held, yet the step is coarse, because the other was
// released last.
INSTANTIATE_TEST_SUITE_P(
    Steps, StripKnobTest,
    testing::Values(KnobCase{"Coarse", {}, 1, 73}, KnobCase{"CoarseBack", {}, -1, 55},
                    KnobCase{"Shift", {{STATE_SHIFT, 1}}, 1, 65}, KnobCase{"Fine", {{STATE_FINE, 1}}, 1, 65},
                    KnobCase{"FineBack", {{STATE_FINE, 1}}, -1, 63},
                    // the last change of either decides
                    KnobCase{"ShiftReleasedWhileFine", {{STATE_FINE, 1}, {STATE_SHIFT, 1}, {STATE_SHIFT, 0}}, 1, 73},
                    KnobCase{"FineOffWhileShift", {{STATE_SHIFT, 1}, {STATE_FINE, 1}, {STATE_FINE, 0}}, 1, 73}),
    CaseName());

TEST_F(ChannelStripTest, TurnsContinueFromTheHostValue) {
  host_.Mixer().SetParamValue({kTrack, 1, ::ParamType::kPan, 0}, 0.0f);
  Refresh();
  Play(0, HardwareInput::KnobTurn(1, 1));
  ASSERT_EQ(SetParams().size(), 1u);
  // From position 0 a coarse detent lands on 9; counted from the centre it would have been 73.
  EXPECT_NEAR(SetParams()[0].value, 9 / 127.0f, 1e-6);
}

// ---- rebinding ----

struct BindingCase {
  const char* name;
  int32_t flip;
  // 0 assigns pan to the knob, and n assigns send n, whose parameter number is n - 1.
  int32_t assign;
  int sendKey;  // 1..8, 0 for none
  bool trackFlag;
  ParamKey fader;
  // False where the fader is bound but switched off: BoundTo still reports the volume, so the key
  // alone would not show it.
  bool faderActive;
  ParamKey knob;
  ParamKey mute;
  ParamKey solo;
};

// Cell 1 of the first unit shows track 1.
constexpr ParamKey On1(DWORD type, DWORD number = 0) { return {kTrack, 1, type, number}; }

class StripBindingTest : public ChannelStripTest, public testing::WithParamInterface<BindingCase> {};

TEST_P(StripBindingTest, FlipAssignAndSendKeysRebindTheControls) {
  const BindingCase& c = GetParam();
  // Set ahead of the states, because the strip works out its bindings when a state changes.
  host_.Mixer().SetTrackFlag(1, c.trackFlag);
  SetState(STATE_ENCODER_ASSIGN, c.assign);
  SetState(STATE_FLIP, c.flip);
  // The send key states have consecutive ids: key 5 is STATE_SEND_KEY_1 + 4.
  if (c.sendKey) SetState(STATE_SEND_KEY_1 + c.sendKey - 1, 1);

  CChannelStrip& strip = Strip(1);
  EXPECT_EQ(BoundTo(strip.Fader()), c.fader);
  EXPECT_EQ(strip.Fader()->IsActive(), c.faderActive ? 1 : 0);
  EXPECT_EQ(strip.Fader()->IsFlipped(), c.flip);
  EXPECT_EQ(BoundTo(strip.Knob()), c.knob);
  EXPECT_EQ(BoundTo(strip.MuteButton()), c.mute);
  EXPECT_EQ(BoundTo(strip.SoloButton()), c.solo);
}

// Parameter numbers count from 0. Assign 3 puts the knob on (21, 2). Send key 5 takes over the
// knob, mute and solo as types 22, 23 and 19, all with number 4, and overrides the assigned send.
// Under flip the key changes nothing: assign 2 puts the fader on (21, 1) and the knob takes the
// volume.
INSTANTIATE_TEST_SUITE_P(
    Modes, StripBindingTest,
    testing::Values(BindingCase{"Pan", 0, 0, 0, false, On1(0), true, On1(1), On1(2), On1(3)},
                    BindingCase{"Send3", 0, 3, 0, false, On1(0), true, On1(21, 2), On1(2), On1(3)},
                    BindingCase{"FlipPan", 1, 0, 0, false, On1(1), true, On1(0), On1(2), On1(3)},
                    BindingCase{"FlipSend3", 1, 3, 0, false, On1(21, 2), true, On1(0), On1(2), On1(3)},
                    // a track of the other kind has no sends: its fader stops under flip
                    BindingCase{"FlipSend3FlaggedTrack", 1, 3, 0, true, On1(0), false, On1(0), On1(2), On1(3)},
                    BindingCase{"SendKey5", 0, 2, 5, false, On1(0), true, On1(22, 4), On1(23, 4), On1(19, 4)},
                    // under flip the buttons keep mute and solo; the fader takes the assigned send
                    BindingCase{"SendKey5Flip", 1, 2, 5, false, On1(21, 1), true, On1(0), On1(2), On1(3)}),
    CaseName());

TEST_F(ChannelStripTest, ReleasingASendKeyKeepsTheBindingsUntilTheNextRebinding) {
  SetState(STATE_ENCODER_ASSIGN, 2);
  SetState(STATE_SEND_KEY_5, 1);
  SetState(STATE_SEND_KEY_5, 0);
  // The release clears the strip's send index at once, while the controls stay where the key had
  // put them.
  EXPECT_EQ(Strip(1).SendIndex(), CChannelStrip::kNoSend);
  EXPECT_EQ(BoundTo(Strip(1).Knob()), On1(22, 4));
  EXPECT_EQ(BoundTo(Strip(1).SoloButton()), On1(19, 4));

  // The value is already 2; setting it again is still enough to rebind the knob, which falls back
  // from (22, 4) to the assigned send (21, 1).
  SetState(STATE_ENCODER_ASSIGN, 2);
  EXPECT_EQ(BoundTo(Strip(1).Knob()), On1(21, 1));
  Play(0, HardwareInput::SoloPress(1));
  ASSERT_EQ(SetParams().size(), 1u);
  EXPECT_EQ(SetParams()[0].key, On1(19, 4)) << "the solo button follows at its own next rebinding";
}

TEST_F(ChannelStripTest, AssignedSendIsDrivenByTheKnobAndByTheFaderUnderFlip) {
  SetState(STATE_ENCODER_ASSIGN, 3);
  Refresh();
  Play(0, HardwareInput::KnobTurn(1, 1));
  SetState(STATE_FLIP, 1);
  // Refreshed after each rebinding so that the control starts from the host value of its new
  // parameter.
  Refresh();
  Play(0, HardwareInput::FaderMove(1, 16383));
  const std::vector<SetParamCall> sets = SetParams();
  ASSERT_EQ(sets.size(), 2u);
  // Assign 3 means send number 2. Both calls carry the same key, which shows that flip moved the
  // send from the knob to the fader rather than picking another parameter.
  EXPECT_EQ(sets[0].key, On1(::ParamType::kSendLevel, 2));
  EXPECT_EQ(sets[1].key, On1(::ParamType::kSendLevel, 2));
  EXPECT_FLOAT_EQ(sets[1].value, 1.0f);
  EXPECT_EQ(sets[1].touchMode, 2u) << "an untouched fader";
}

TEST_F(ChannelStripTest, FlippedFaderKeepsItsTouchFromTheHost) {
  SetState(STATE_FLIP, 1);
  Play(0, HardwareInput::FaderTouch(1, true));
  Play(0, HardwareInput::FaderTouch(1, false));
  // Both touch messages arrive, but the host must hear of neither; the unflipped fader above
  // reports a touch and its release.
  EXPECT_TRUE(host_.Mixer().TouchLog().empty());
}

struct MuteCase {
  const char* name;
  int32_t ctrl;
  float second;  // host value of type 4
  // Expected parameter type of the mute button: 2 for the normal mute, 4 for the second switch.
  DWORD type;
};

class StripMuteTest : public ChannelStripTest, public testing::WithParamInterface<MuteCase> {};

TEST_P(StripMuteTest, CtrlOrAnActiveSecondSwitchPutsTheMuteButtonOnType4) {
  const MuteCase& c = GetParam();
  host_.Mixer().SetParamValue(On1(4), c.second);
  // Pressed first in every row, so that the rows with ctrl 0 test a real release, at which the
  // strip has to look at the host value of type 4.
  SetState(STATE_CTRL, 1);
  SetState(STATE_CTRL, c.ctrl);
  EXPECT_EQ(BoundTo(Strip(1).MuteButton()), On1(c.type));
  Play(0, HardwareInput::MutePress(1));
  ASSERT_EQ(SetParams().size(), 1u);
  EXPECT_EQ(SetParams()[0].key, On1(c.type));
  EXPECT_EQ(SetParams()[0].touchMode, 1u);
}

// The limit is inclusive: 0.5 keeps the button on type 4 after the release and 0.49 returns it to
// type 2.
INSTANTIATE_TEST_SUITE_P(Modifiers, StripMuteTest,
                         testing::Values(MuteCase{"CtrlHeld", 1, 0.0f, 4}, MuteCase{"Released", 0, 0.0f, 2},
                                         MuteCase{"ReleasedWithType4On", 0, 0.5f, 4},
                                         MuteCase{"ReleasedWithType4Below", 0, 0.49f, 2}),
                         CaseName());

struct ArmCase {
  const char* name;
  int32_t armHeld;
  int32_t armAltHeld;
  // The record-arm parameter is set through SetParam; `armsAll` expects calls in the separate arm
  // log instead.
  bool armsOne;
  bool armsAll;
};

class StripArmTest : public ChannelStripTest, public testing::WithParamInterface<ArmCase> {};

TEST_P(StripArmTest, TheSelectButtonArmsOnlyWhileAnArmModeKeyIsHeld) {
  const ArmCase& c = GetParam();
  SetState(STATE_ARM_HELD, c.armHeld);
  SetState(STATE_ARM_ALT_HELD, c.armAltHeld);
  Play(0, HardwareInput::SelectPress(4));  // controller 36

  const ParamKey record{kTrack, 4, ::ParamType::kRecordArm, 0};
  const std::vector<SetParamCall> sets = SetParams();
  // Searched for instead of comparing the whole log, since this test makes no claim about other
  // parameters the select button may set.
  const bool setRecord = std::any_of(sets.begin(), sets.end(), [&](const SetParamCall& s) { return s.key == record; });
  EXPECT_EQ(setRecord, c.armsOne);
  const std::vector<ArmCall> arms = host_.Mixer().ArmLog();
  // Checked in both directions: without the alternate key a single arm call is already a failure.
  // With both keys held the alternate one wins, and the record parameter is not set.
  EXPECT_EQ(!arms.empty(), c.armsAll);
  for (const ArmCall& arm : arms) {
    EXPECT_EQ(arm.key.strip, 4u);
    EXPECT_TRUE(arm.armed);
  }
  if (c.armsAll) {
    EXPECT_TRUE(host_.Mixer().Armed({kTrack, 4, ::ParamType::kVolume, 0}));
  }
  if (!c.armsOne) return;
  // The LED shows the host's value, so it is checked after a refresh.
  Refresh();
  EXPECT_EQ(Hardware().Led(Leds::Record(4)), 127);
}

INSTANTIATE_TEST_SUITE_P(Keys, StripArmTest,
                         testing::Values(ArmCase{"NoKey", 0, 0, false, false}, ArmCase{"ArmHeld", 1, 0, true, false},
                                         ArmCase{"ArmAltHeld", 0, 1, false, true},
                                         ArmCase{"BothHeld", 1, 1, false, true}),
                         CaseName());

// ---- display ----

struct CellCase {
  const char* name;
  int32_t flip;
  int32_t assign;
  bool trackFlag;
  // The whole lower row of the cell, six characters with the prefix. "A3" uses two of them, which
  // leaves four for the value: "0.0 dB" loses its unit and becomes " 0.0".
  const char* lower;
};

class StripCellTest : public ChannelStripTest, public testing::WithParamInterface<CellCase> {};

TEST_P(StripCellTest, ShowsTheNameAndThePrefixedValueText) {
  const CellCase& c = GetParam();
  host_.Mixer().SetStripName(kTrack, 1, "Kick");
  host_.Mixer().SetTrackFlag(1, c.trackFlag);
  SetState(STATE_ENCODER_ASSIGN, c.assign);
  SetState(STATE_FLIP, c.flip);
  Refresh();
  EXPECT_EQ(Hardware().Cell(VirtualSurface::kUpper, 1), "Kick  ");
  // The row follows the knob, so under flip it shows the volume with prefix L although send 3 is
  // assigned. On a flagged track the knob has no send to show and the row is blank.
  EXPECT_EQ(Hardware().Cell(VirtualSurface::kLower, 1), c.lower);
}

// Host texts: pan "C", volume and send level "0.0 dB".
INSTANTIATE_TEST_SUITE_P(Modes, StripCellTest,
                         testing::Values(CellCase{"Pan", 0, 0, false, "P    C"},
                                         CellCase{"Send3", 0, 3, false, "A3 0.0"},
                                         CellCase{"FlipShowsTheKnobsVolume", 1, 3, false, "L 0.0 "},
                                         CellCase{"SendOnFlaggedTrack", 0, 3, true, "      "}),
                         CaseName());

TEST_F(ChannelStripTest, UntrustedNamesStayInsideTheCell) {
  host_.Faults().SetNameFault(NameFault::Unterminated);
  Refresh();
  // Just the length is checked, as the characters of a name without a terminator are not defined
  // by the test. The cell must still be cut to its six columns.
  EXPECT_EQ(Hardware().Cell(VirtualSurface::kUpper, 0).size(), 6u);
  host_.Faults().SetNameFault(NameFault::None);
  host_.Mixer().SetStripName(kTrack, 0, "");
  Refresh();
  EXPECT_EQ(Hardware().Cell(VirtualSurface::kUpper, 0), "      ");
}

class ShortProjectTest : public StripUnitTest {
 protected:
  // Five tracks, 0 to 4, so cells 5 to 7 of the unit have no track behind them.
  ShortProjectTest() : StripUnitTest({5, 0, 1, 0}) {}
};

TEST_F(ShortProjectTest, AStripBeyondTheLastTrackShowsBlankAndIgnoresInput) {
  AddUnit();
  // Named before Settle. This suite does not inherit the set-up of ChannelStripTest, so the unit
  // is added, settled and the logs cleared here.
  host_.Mixer().SetStripName(kTrack, 4, "Last");
  Settle();
  host_.ClearLogs();
  Play(0, HardwareInput::FaderMove(6, 9000));
  Play(0, HardwareInput::KnobTurn(6, 3));
  Play(0, HardwareInput::MutePress(6));
  Play(0, HardwareInput::SoloPress(6));
  Refresh();
  EXPECT_TRUE(host_.Mixer().SetParamLog().empty());
  // The fader was moved to 9000, yet it is driven to 0: a strip without a track shows rest values
  // instead of keeping the last input.
  EXPECT_EQ(Hardware().Fader(6), 0);
  EXPECT_EQ(Hardware().Led(Leds::Mute(6)), 0);
  EXPECT_EQ(Hardware().Led(Leds::Solo(6)), 0);
  EXPECT_EQ(Hardware().Cell(VirtualSurface::kUpper, 6), "      ");
  EXPECT_EQ(Hardware().Cell(VirtualSurface::kLower, 6), "      ");
  // The last real track still shows its name, so the blanks in cell 6 are not caused by a display
  // that was never written.
  EXPECT_EQ(Hardware().Cell(VirtualSurface::kUpper, 4), "Last  ");
}

}  // namespace

namespace {

TEST_F(ChannelStripTest, FaderMovesAndRefreshesOfUnchangedStripsAllocateNothing) {
  // Warm-up that also answers the pending refresh requests, so the paths by cookie and by full
  // refresh both run before counting begins.
  auto cycle = [&] {
    Play(0, HardwareInput::FaderMove(3, 5000));
    Play(0, HardwareInput::KnobTurn(3, 1));
    for (DWORD cookie : host_.Refresh().TakePending()) Surface(0)->RefreshSurface(0, cookie);
    Surface(0)->RefreshSurface(RefreshPump::kAllFlags, 0);
  };
  // The measured round leaves the requests pending, which keeps the list that TakePending hands
  // out away from the count. Each move has a new position, so none can be dropped as a repeat.
  auto unanswered = [&] {
    for (int i = 0; i < 3; ++i) {
      Play(0, HardwareInput::FaderMove(3, 5000 + i));
      Surface(0)->RefreshSurface(RefreshPump::kAllFlags, 0);
    }
  };
  // The host's own logs grow while warming up; they keep their room when cleared.
  for (int i = 0; i < 4; ++i) cycle();
  // Run once uncounted with exactly the work measured below, so the logs already have room for it.
  unanswered();
  host_.ClearLogs();
  AllocationCounter counter;
  unanswered();
  EXPECT_EQ(counter.Count(), 0u);
}

}  // namespace
