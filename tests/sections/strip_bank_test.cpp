// The strip bank keeps each strip on the host strip that the strip kind, the bank offset and the
// unit's place put under it; connecting again rebuilds nothing and redraws everything.
#include <gtest/gtest.h>

#include <vector>

#include "midi/refresh_listener.h"
#include "sections/strip_unit_fixture.h"

namespace {

constexpr DWORD kTrack = StripKind::kTrack;
constexpr DWORD kBus = StripKind::kBus;

// (kind, number) of each strip of a unit.
std::vector<std::pair<DWORD, DWORD>> Shown(StripTestUnit& unit) {
  // Reads the strips themselves rather than the bank's offsets, so a strip left on an old host
  // strip shows up in the comparison.
  std::vector<std::pair<DWORD, DWORD>> shown;
  for (int i = 0; i < unit.Bank().Count(); ++i)
    shown.emplace_back(unit.Strip(i).StripKind(), unit.Strip(i).StripNumber());
  return shown;
}

std::vector<std::pair<DWORD, DWORD>> EightFrom(DWORD kind, DWORD first) {
  std::vector<std::pair<DWORD, DWORD>> run;
  for (DWORD i = 0; i < 8; ++i) run.emplace_back(kind, first + i);
  return run;
}

// Holds both bank offsets, although one kind is shown at a time, so a case can prove that the
// other kind's offset is ignored. The expected first strip is the second unit's offset of 8 plus
// the offset in use.
struct BankCase {
  const char* name;
  int32_t stripKind;
  int32_t trackBank;
  int32_t busBank;
  DWORD kind;
  DWORD firstOfSecondUnit;
};

class StripBankCaseTest : public StripUnitTest, public testing::WithParamInterface<BankCase> {
 protected:
  StripBankCaseTest() : StripUnitTest({40, 0, 2, 24}) {}
};

TEST_P(StripBankCaseTest, StripsShowUnitOffsetPlusBankOffsetOfTheKindShown) {
  const BankCase& c = GetParam();
  AddUnit();
  // The reference stays valid when more units are added, because the vector holds pointers to the
  // units and not the units themselves.
  StripTestUnit& second = AddUnit();
  SetState(STATE_TRACK_BANK, c.trackBank);
  SetState(STATE_BUS_BANK, c.busBank);
  SetState(STATE_STRIP_KIND, c.stripKind);
  EXPECT_EQ(Shown(second), EightFrom(c.kind, c.firstOfSecondUnit));
  // The first unit has offset 0 and so starts 8 strips lower under the same bank.
  EXPECT_EQ(Shown(Unit(0)), EightFrom(c.kind, c.firstOfSecondUnit - 8));
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(BoundTo(second.Strip(i).Fader()), (ParamKey{c.kind, c.firstOfSecondUnit + i, 0, 0}));
    // Compares the strip number alone, since a mute binding has another parameter type than the
    // fader's volume.
    EXPECT_EQ(BoundTo(second.Strip(i).MuteButton()).strip, c.firstOfSecondUnit + i);
  }
}

// TracksBanked gives 8 + 16 = 24 and ignores the bus bank of 8. Buses gives 8 + 0 = 8 and ignores
// the track bank of 16.
INSTANTIATE_TEST_SUITE_P(Banks, StripBankCaseTest,
                         testing::Values(BankCase{"Tracks", 0, 0, 0, kTrack, 8},
                                         BankCase{"TracksBanked", 0, 16, 8, kTrack, 24},
                                         BankCase{"Buses", 1, 16, 0, kBus, 8},
                                         BankCase{"BusesBanked", 1, 16, 8, kBus, 16}),
                         CaseName());

TEST_F(StripUnitTest, UnknownStripKindsChangeNothing) {
  StripTestUnit& unit = AddUnit();
  SetState(STATE_TRACK_BANK, 8);
  // The range is widened first so that the state accepts 3 and the strip bank itself has to cope
  // with an unknown kind.
  GetHub()->FindState(STATE_STRIP_KIND)->SetRange(0, 5);
  SetState(STATE_STRIP_KIND, 3);
  EXPECT_EQ(unit.Bank().OnStateChanged(0, 0), 1);
  EXPECT_EQ(Shown(unit), EightFrom(kTrack, 8));
}

class ShrinkingProjectTest : public StripUnitTest {
 protected:
  ShrinkingProjectTest() : StripUnitTest({20, 0, 1, 0}) {}
};

TEST_F(ShrinkingProjectTest, ShrinkingFrom20To12TracksReclampsTheBankAndRebinds) {
  StripTestUnit& unit = AddUnit();
  // Strip numbers start at 0, so number 8 is the ninth track. Its name later proves that the
  // display followed the rebinding too.
  host_.Mixer().SetStripName(kTrack, 8, "Nine");
  SetState(STATE_TRACK_BANK, 16);
  ASSERT_EQ(StateOf(STATE_TRACK_BANK), 16);
  // Runs past the display's welcome time, so that the upper row can show track names afterwards.
  Settle();
  // Of these eight strips, 16 to 19 have a track and 20 to 23 lie past the end of the project.
  EXPECT_EQ(Shown(unit), EightFrom(kTrack, 16));

  host_.Mixer().SetStripCount(kTrack, 12);
  // With 12 tracks the last whole bank starts at 8, so the offset falls from 16 to 8 through
  // refreshes alone, with no key pressed.
  Refresh(2);
  EXPECT_EQ(StateOf(STATE_TRACK_BANK), 8);
  EXPECT_EQ(Shown(unit), EightFrom(kTrack, 8));
  EXPECT_EQ(Hardware().Cell(VirtualSurface::kUpper, 0), "Nine  ");
  // Cell 3 under bank 8 is track 11, the last one left. The move arrives as several short messages
  // but must cause a single set.
  Play(0, HardwareInput::FaderMove(3, 16383));
  ASSERT_EQ(host_.Mixer().SetParamLog().size(), 1u);
  EXPECT_EQ(host_.Mixer().SetParamLog()[0].key, (ParamKey{kTrack, 11, 0, 0}));
}

TEST_F(StripUnitTest, RemovingTheFirstUnitRenumbersTheSecondAndRebindsIt) {
  AddUnit();
  StripTestUnit& second = AddUnit();
  ASSERT_EQ(Shown(second), EightFrom(kTrack, 8));
  RemoveUnit(0);
  EXPECT_EQ(second.Bank().UnitOffset(), 0);
  EXPECT_EQ(second.Select().UnitOffset(), 0);
  EXPECT_EQ(Shown(second), EightFrom(kTrack, 0));

  // The removed unit leaves an empty slot, so index 1 still means the second unit. Its cell 2 now
  // selects track 2; with the old offset of 8 it would be track 10.
  Play(1, HardwareInput::SelectPress(2));
  EXPECT_EQ(StateOf(STATE_SELECTED_TRACK), 2);
}

TEST_F(StripUnitTest, ConnectingAgainBuildsNothingAndRedrawsEverything) {
  StripTestUnit& unit = AddUnit();
  host_.Mixer().SetParamValue({kTrack, 2, ::ParamType::kMute, 0}, 1.0f);
  host_.Mixer().SetParamValue({kTrack, 2, ::ParamType::kVolume, 0}, 0.5f);
  Settle();
  const size_t listeners = TestRefreshSet().Count();
  CFaderBinding* fader = unit.Strip(2).Fader();
  // This has to be a copy, because the logs are cleared before the second connection is measured.
  const std::vector<VirtualSurface::Message> once = Hardware().Traffic();

  ASSERT_EQ(Surface(0)->Disconnect(), S_OK);
  // Cleared between disconnecting and connecting, so that whatever the disconnect sent is not
  // counted as part of the redraw.
  host_.ClearLogs();
  ASSERT_EQ(Surface(0)->Connect(host_.Unknown(), nullptr), S_OK);
  Settle();
  EXPECT_EQ(TestRefreshSet().Count(), listeners);
  EXPECT_EQ(unit.Strip(2).Fader(), fader);
  EXPECT_EQ(Hardware().Traffic().size(), once.size()) << "the same redraw as the first connection";
  // A volume of 0.5 gives 16383 * 0.5 + 0.5 = 8192.
  EXPECT_EQ(Hardware().Fader(2), 8192);
  EXPECT_TRUE(Hardware().Lit(Leds::Mute(2)));
  EXPECT_EQ(Hardware().Led(Leds::Select(0)), 127);
  EXPECT_EQ(unit.Select().LitIndex(), 0);

  host_.ClearLogs();
  // One fader move and one mute press must give two sets; a control bound twice by the second
  // connection would add more.
  Play(0, HardwareInput::FaderMove(2, 0));
  Play(0, HardwareInput::MutePress(2));
  EXPECT_EQ(host_.Mixer().SetParamLog().size(), 2u) << "one binding per control";
}

}  // namespace
