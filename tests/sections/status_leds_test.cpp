// The mode LEDs of the main unit: their patterns, and what the hardware shows as the surface's
// states change and the host refreshes.
#include "sections/status_leds.h"

#include <gtest/gtest.h>

#include <string>

#include "params/state_ids.h"
#include "support/main_unit_fixture.h"

namespace {

// "1" for a lit LED, one character per LED of a pattern (bank 1..4 or EQ 1..4).
std::string Bits(uint8_t pattern) {
  // Bit 0 becomes the first character, so the text reads in LED order from 1 to 4: a pattern of 1
  // gives "1000" and 8 gives "0001".
  std::string text;
  for (int i = 0; i < 4; ++i) text += (pattern >> i) & 1u ? '1' : '0';
  return text;
}

TEST(StatusLedPatterns, BankValuesSelectOneOfEightPatternsOrNone) {
  // Eight bank values share a pattern: 7 / 8 is 0 and gives "1000", while 40 / 8 is 5 and gives
  // "1011". Patterns 4 to 7 are the inverse of 0 to 3. 62 is still in the last group, but 63 and
  // -1 light nothing.
  const std::pair<int32_t, const char*> cases[] = {
      {0, "1000"},  {7, "1000"},  {8, "0100"},  {16, "0010"}, {24, "0001"}, {32, "0111"},
      {40, "1011"}, {48, "1101"}, {56, "1110"}, {62, "1110"}, {63, "0000"}, {-1, "0000"},
  };
  for (const auto& [value, lit] : cases) EXPECT_EQ(Bits(CStatusLeds::BankPattern(value)), lit) << value;
}

TEST(StatusLedPatterns, MasterIndexUsesItsLowThreeBitsUpTo14) {
  // 9 & 7 is 1, so 9 lights the second LED. 15 stays dark although its low bits are 7, and -1 is
  // not refused: its low bits are also 7, which gives "1110".
  const std::pair<int32_t, const char*> cases[] = {
      {0, "1000"}, {2, "0010"}, {4, "0111"}, {7, "1110"}, {9, "0100"}, {14, "1101"}, {15, "0000"}, {-1, "1110"},
  };
  for (const auto& [value, lit] : cases) EXPECT_EQ(Bits(CStatusLeds::MasterPattern(value)), lit) << value;
}

TEST(StatusLedPatterns, EqLedsShowTheBandOrWithOptionTheType) {
  struct Case {
    int32_t option, type, band;
    const char* lit;
  };
  // Bands count from the right: 0 lights the last LED and 3 the first. Bands 4 to 7 invert those
  // patterns, so 4 is "1110", and 8 lights all four. With option the types count from the left,
  // and band 5 in those rows has no influence.
  const Case cases[] = {
      {0, 0, 0, "0001"}, {0, 0, 1, "0010"}, {0, 0, 2, "0100"}, {0, 0, 3, "1000"},  {0, 0, 4, "1110"},
      {0, 0, 5, "1101"}, {0, 0, 6, "1011"}, {0, 0, 7, "0111"}, {0, 0, 8, "1111"},  {0, 0, -1, "0000"},
      {1, 0, 5, "1000"}, {1, 1, 5, "0100"}, {1, 2, 5, "0010"}, {1, -1, 5, "0000"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Bits(CStatusLeds::EqPattern(c.option, c.type, c.band)), c.lit) << c.option << c.type << c.band;
}

class StatusLedsOnTheUnit : public MainUnitOnHost {
 protected:
  StatusLedsOnTheUnit() : MainUnitOnHost({64, 0, 4, 24}) {}
  std::string BankLeds() {
    std::string text;
    for (int i = 1; i <= 4; ++i) text += Surface().Lit(Leds::Bank(i)) ? '1' : '0';
    return text;
  }
  std::string EqLeds() {
    std::string text;
    for (int i = 1; i <= 4; ++i) text += Surface().Lit(Leds::Eq(i)) ? '1' : '0';
    return text;
  }
  // A held key is controller value 127 and a released one 0. SHIFT and CTRL use the default
  // channel; option needs kKeyChannel passed in.
  void Hold(int controller, bool held, int channel = kModifierChannel) {
    Send(HardwareInput::ControlChange(channel, controller, held ? 127 : 0));
  }
};

TEST_F(StatusLedsOnTheUnit, ConnectShowsTheAssignmentBankEqFlipAndFineLeds) {
  Connect();
  EXPECT_EQ(Led(Leds::Assign(0)), 127);
  for (int k = 1; k <= 8; ++k) EXPECT_EQ(Led(Leds::Assign(k)), 0) << k;
  EXPECT_EQ(BankLeds(), "1000");
  // The band starts at 3.
  EXPECT_EQ(EqLeds(), "1000");
  EXPECT_EQ(Led(Leds::kFlip), 0);
  EXPECT_EQ(Led(Leds::kFine), 0);
  // kNeverSent is not the same as a sent 0: connecting must leave these LEDs without any message.
  for (const LedAddress& untouched : {Leds::kShift, Leds::kCtrl, Leds::kAlt})
    EXPECT_EQ(Led(untouched), VirtualSurface::kNeverSent);
}

TEST_F(StatusLedsOnTheUnit, KeysLightTheirLedsAndTheBankLedsFollowBankAndMaster) {
  Connect();
  Hold(kShift, true);
  EXPECT_EQ(Led(Leds::kShift), 127);
  EXPECT_EQ(BankLeds(), "1000");
  // SHIFT then CTRL: the master pattern; bank right moves the master.
  Hold(kCtrl, true);
  EXPECT_EQ(Led(Leds::kCtrl), 127);
  // With both keys held, two presses step the master index from 0 to 2 and leave the track bank at
  // 0, which is why releasing CTRL brings back "1000".
  Key(kBankRight);
  Key(kBankRight);
  EXPECT_EQ(State(STATE_MASTER_INDEX), 2);
  EXPECT_EQ(BankLeds(), "0010");
  Hold(kCtrl, false);
  EXPECT_EQ(BankLeds(), "1000");
  Hold(kShift, false);
  EXPECT_EQ(Led(Leds::kShift), 0);
  // CTRL first, SHIFT second keeps the bank pattern.
  Hold(kCtrl, true);
  Hold(kShift, true);
  EXPECT_EQ(BankLeds(), "1000");
  Hold(kShift, false);
  Hold(kCtrl, false);

  // Without modifiers a press moves the track bank by 8: three presses reach 24, pattern 3, and
  // two more reach 40, pattern 5.
  for (int i = 0; i < 3; ++i) Key(kBankRight);
  EXPECT_EQ(State(STATE_TRACK_BANK), 24);
  EXPECT_EQ(BankLeds(), "0001");
  Key(kBankRight);
  Key(kBankRight);
  EXPECT_EQ(BankLeds(), "1011");

  // Choosing another assignment must also darken the LED of the previous one.
  Key(20, kModifierChannel);
  EXPECT_EQ(Led(Leds::Assign(3)), 127);
  EXPECT_EQ(Led(Leds::Assign(0)), 0);
  Key(16, kModifierChannel);
  EXPECT_EQ(Led(Leds::kFlip), 127);
  Key(kFine);
  EXPECT_EQ(Led(Leds::kFine), 127);
  Hold(11, true);
  EXPECT_EQ(Led(Leds::kAlt), 127);
}

TEST_F(StatusLedsOnTheUnit, EqLedsFollowTheBandAndWithOptionTheType) {
  Connect();
  Key(46);  // band 3 -> 1 -> 5
  Key(46);
  EXPECT_EQ(State(STATE_EQ_BAND), 5);
  EXPECT_EQ(EqLeds(), "1101");
  // While option is held the same key steps the type and leaves the band at 5, so releasing option
  // shows "1101" again.
  Hold(kOption, true, kKeyChannel);
  Key(46);
  EXPECT_EQ(State(STATE_EQ_TYPE), 2);
  EXPECT_EQ(EqLeds(), "0010");
  Hold(kOption, false, kKeyChannel);
  EXPECT_EQ(EqLeds(), "1101");
}

TEST_F(StatusLedsOnTheUnit, BankLedsBlinkEveryTwelveRefreshesWhileBusesAreShown) {
  Connect();
  // Option with bank right switches the strips to buses. The next press, without option, moves the
  // bus bank to 8, whose pattern is "0100".
  Hold(kOption, true, kKeyChannel);
  Key(kBankRight);
  Hold(kOption, false, kKeyChannel);
  ASSERT_EQ(State(STATE_STRIP_KIND), 1);
  Key(kBankRight);
  ASSERT_EQ(State(STATE_BUS_BANK), 8);

  // The unit's blink count starts with it and only runs while buses are shown. Lit for 8 refreshes, dark for 4; only the refreshes that change something send. The bus
  // bank itself shows at the first blink.
  const char* expected[] = {"0100", "0100", "0100", "0100", "0100", "0100", "0100",
                            "0100", "0000", "0000", "0000", "0000", "0100", "0100"};
  for (int r = 0; r < 14; ++r) {
    Surface().ClearLogs();
    Refresh(1);
    EXPECT_EQ(BankLeds(), expected[r]) << "refresh " << r + 1;
    // LED messages are recognised by their length of 7 bytes. The first refresh sends two, LED 1
    // off and LED 2 on; refreshes 9 and 13 send one each, as LED 2 alone changes.
    size_t bankMessages = 0;
    for (const auto& bytes : Surface().LongLog()) bankMessages += bytes.size() == 7 ? 1 : 0;
    EXPECT_EQ(bankMessages, r == 0 ? 2u : (r == 8 || r == 12 ? 1u : 0u)) << "refresh " << r + 1;
  }
  // Held SHIFT+CTRL or tracks shown: no blinking, the counter stands still.
  Hold(kShift, true);
  Hold(kCtrl, true);
  // The count stands at 14 here, and these five refreshes must not add to it. The six after the
  // release reach 20, the last lit refresh of the second cycle, and the next one goes dark. Had
  // the five counted, darkness would come after two.
  for (int r = 0; r < 5; ++r) Refresh(1);
  Hold(kCtrl, false);
  Hold(kShift, false);
  EXPECT_EQ(BankLeds(), "0100");
  for (int r = 0; r < 6; ++r) Refresh(1);
  EXPECT_EQ(BankLeds(), "0100");
  Refresh(1);
  EXPECT_EQ(BankLeds(), "0000");
  // Going back to tracks in the dark phase must light the track bank's pattern at once, without
  // waiting for a refresh.
  Hold(kOption, true, kKeyChannel);
  Key(kBankLeft);
  Hold(kOption, false, kKeyChannel);
  EXPECT_EQ(BankLeds(), "1000");
  Surface().ClearLogs();
  // Twelve refreshes span a whole blink cycle, so a blink still running would send at least one
  // LED message.
  for (int r = 0; r < 12; ++r) Refresh(1);
  for (const auto& bytes : Surface().LongLog()) EXPECT_NE(bytes.size(), 7u) << "a one-byte LED was sent";
}

}  // namespace
