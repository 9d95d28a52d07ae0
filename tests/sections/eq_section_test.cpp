// The EQ section of the main unit played through the entry points: which parameter each encoder
// moves for the three EQ types, and what the band keys toggle and step.
#include "sections/eq_section.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "params/state_ids.h"
#include "support/main_unit_fixture.h"

namespace {

constexpr int kEncoder1 = 72;
constexpr int kEqKey0 = 44;  // CC 44..47: EQ keys 0..3

class EqSectionOnTheUnit : public MainUnitOnHost {
 protected:
  // Turns encoder j (0..2) by one detent and returns the parameter the host was asked to set.
  SetParamCall Turn(int j, int direction = 1) {
    host_.Mixer().ClearLogs();
    Send(HardwareInput::ControlChange(kKeyChannel, kEncoder1 + j, direction > 0 ? 1 : 127));
    const auto log = host_.Mixer().SetParamLog();
    return log.empty() ? SetParamCall{} : log.back();
  }
  bool Moves(int j) {
    host_.Mixer().ClearLogs();
    Send(HardwareInput::ControlChange(kKeyChannel, kEncoder1 + j, 1));
    return !host_.Mixer().SetParamLog().empty();
  }
  void ChooseType(int type) {
    Send(HardwareInput::Press(kKeyChannel, kOption));
    Key(kEqKey0 + type);
    Send(HardwareInput::Release(kKeyChannel, kOption));
    ASSERT_EQ(State(STATE_EQ_TYPE), type);
  }
  // EQ key e alternates between bands 3 - e and 7 - e.
  void ChooseBand(int band) {
    const int key = kEqKey0 + 3 - band % 4;
    for (int i = 0; i < 2 && State(STATE_EQ_BAND) != band; ++i) Key(key);
    ASSERT_EQ(State(STATE_EQ_BAND), band);
  }
  void BandKey(int e, bool shift, bool ctrl) {
    Modifiers(shift, ctrl, false);
    Key(kEqKey0 + e);
    Modifiers(false, false, false);
  }
};

TEST_F(EqSectionOnTheUnit, EncodersBindTheBandsParametersOfEachEqType) {
  // Track 0 holds three other effects, then both plug-ins.
  for (const char* name : {"Reverb", "Chorus", "Delay"}) host_.Mixer().AddEffect(0, 0, name, 8);
  host_.Mixer().AddEffect(0, 0, "FxEq (Sonitus)", 64);
  host_.Mixer().AddEffect(0, 0, "Equalizer 8", 64);
  Connect();
  struct Case {
    int type;
    int band;
    DWORD paramType;
    DWORD item;
    DWORD subIndex[3];
  };
  const Case cases[] = {
      {0, 2, 35, 0, {2, 6, 10}},  {0, 5, 35, 0, {5, 9, 13}},   {2, 1, 29, 3, {36, 2, 20}},
      {2, 7, 29, 3, {42, 8, 26}}, {1, 0, 29, 4, {24, 12, 18}}, {1, 6, 29, 4, {30, 18, 24}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " band " << c.band);
    ChooseType(c.type);
    ChooseBand(c.band);
    for (int j = 0; j < 3; ++j) {
      const SetParamCall set = Turn(j);
      EXPECT_EQ(set.key, (ParamKey{0, 0, c.paramType, NestedNumber(c.item, c.subIndex[j])})) << "encoder " << j + 1;
    }
  }
  // The strip's own EQ has no bands 6 and 7.
  ChooseType(0);
  ChooseBand(7);
  for (int j = 0; j < 3; ++j) EXPECT_FALSE(Moves(j));
}

TEST_F(EqSectionOnTheUnit, WithoutAMatchingPlugInTheEncodersAndKeysRest) {
  host_.Mixer().AddEffect(0, 0, "Equ", 64);
  host_.Mixer().AddEffect(0, 0, "FxE", 64);
  Connect();
  ChooseType(1);
  for (int j = 0; j < 3; ++j) EXPECT_FALSE(Moves(j));
  host_.Mixer().ClearLogs();
  BandKey(0, true, false);
  BandKey(0, false, true);
  EXPECT_TRUE(host_.Mixer().SetParamLog().empty());

  // Found once the selected strip has one.
  host_.Mixer().AddEffect(0, 1, "Equalizer", 64);
  Key(33);  // SEL of strip 1
  ASSERT_EQ(State(STATE_SELECTED_TRACK), 1);
  EXPECT_EQ(Turn(0).key, (ParamKey{0, 1, 29, NestedNumber(0, 24 + State(STATE_EQ_BAND))}));
}

TEST_F(EqSectionOnTheUnit, BandKeysToggleAndStepTheStripEq) {
  Connect();
  ChooseBand(5);
  const ParamKey step17{0, 0, 35, NestedNumber(0, 17)};
  host_.Mixer().SetParamValue(step17, 0.75f);
  // CTRL + band key 1 (CC 46) steps sub-index 12 + 4 + 1 by a quarter, then wraps to 0.
  for (float expected : {1.0f, 0.0f, 0.25f}) {
    BandKey(2, false, true);
    EXPECT_FLOAT_EQ(host_.Mixer().Param(step17), expected);
  }
  EXPECT_EQ(host_.Mixer().SetParamLog().back().touchMode, 1u);
  // A host value past the top is never stepped above 1.
  host_.Mixer().SetParamValue(step17, 0.9f);
  BandKey(2, false, true);
  EXPECT_FLOAT_EQ(host_.Mixer().SetParamLog().back().value, 1.0f);

  // SHIFT toggles sub-index 16 + k; SHIFT+CTRL the EQ's switch.
  const ParamKey toggle21{0, 0, 35, NestedNumber(0, 21)};
  BandKey(2, true, false);
  EXPECT_FLOAT_EQ(host_.Mixer().Param(toggle21), 0.6f);
  BandKey(2, true, false);
  EXPECT_FLOAT_EQ(host_.Mixer().Param(toggle21), 0.0f);
  const ParamKey eqSwitch{0, 0, 32, 0};
  host_.Mixer().SetParamValue(eqSwitch, 0.3f);
  for (float expected : {0.6f, 0.0f}) {
    BandKey(0, true, true);
    EXPECT_FLOAT_EQ(host_.Mixer().Param(eqSwitch), expected);
  }
  // No modifier: the key chooses a band and sets nothing.
  host_.Mixer().ClearLogs();
  BandKey(1, false, false);
  EXPECT_TRUE(host_.Mixer().SetParamLog().empty());
}

TEST_F(EqSectionOnTheUnit, BandKeysOfThePlugIns) {
  host_.Mixer().AddEffect(0, 0, "FxEq", 64);
  host_.Mixer().AddEffect(0, 0, "Equalizer", 64);
  Connect();
  ChooseBand(1);
  struct Case {
    int type;
    bool shift, ctrl;
    int e;
    DWORD item;
    int subIndex;  // -1: nothing set
    float from, to;
  };
  const Case cases[] = {
      {2, true, false, 1, 0, 46 + 2, 0.2f, 0.6f}, {2, false, true, 1, 0, 55 + 2, 0.5f, 0.75f},
      {2, true, true, 3, 0, 45, 0.7f, 0.0f},      {1, true, false, 0, 1, 0 + 3, 0.0f, 0.6f},
      {1, false, true, 0, 1, 6 + 3, 1.0f, 0.0f},  {1, true, true, 0, 1, -1, 0.0f, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " shift " << c.shift << " ctrl " << c.ctrl);
    ChooseType(c.type);
    host_.Mixer().ClearLogs();
    if (c.subIndex >= 0) host_.Mixer().SetParamValue({0, 0, 29, NestedNumber(c.item, c.subIndex)}, c.from);
    BandKey(c.e, c.shift, c.ctrl);
    const auto log = host_.Mixer().SetParamLog();
    if (c.subIndex < 0) {
      EXPECT_TRUE(log.empty());
      continue;
    }
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].key, (ParamKey{0, 0, 29, NestedNumber(c.item, static_cast<DWORD>(c.subIndex))}));
    EXPECT_FLOAT_EQ(log[0].value, c.to);
  }
}

TEST_F(EqSectionOnTheUnit, FineAndShiftChooseTheEncoderStepAndTheJogStep) {
  Connect();
  ChooseBand(2);
  const ParamKey gain{0, 0, 35, NestedNumber(0, 2)};
  // One detent moves by the step plus one of 0..127.
  auto moved = [&](int j) {
    host_.Mixer().SetParamValue(gain, 0.5f);
    Refresh();
    const float before = host_.Mixer().Param(gain);
    Turn(j);
    return static_cast<int>(std::lround((host_.Mixer().Param(gain) - before) * 127.0f));
  };
  EXPECT_EQ(moved(0), 5);
  Key(kFine);
  EXPECT_EQ(moved(0), 2);
  // SHIFT's release sets the coarse step whatever FINE says, until the next rebind.
  Send(HardwareInput::Press(kModifierChannel, kShift));
  Send(HardwareInput::Release(kModifierChannel, kShift));
  EXPECT_EQ(moved(0), 5);
  ChooseBand(1);
  ChooseBand(2);
  EXPECT_EQ(moved(0), 2);
}

}  // namespace
