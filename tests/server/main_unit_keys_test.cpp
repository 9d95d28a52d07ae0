#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "params/state_ids.h"
#include "params/surface_state.h"
#include "sim/hardware_input.h"
#include "sim/sim_host.h"
#include "support/module_objects.h"

namespace {

using HardwareInput::Press;
using HardwareInput::Release;

// Keys by name: (channel, controller).
struct KeyCode {
  int channel;
  int controller;
};
const std::map<std::string, KeyCode> kKeys = {
    {"ALT", {15, 11}},  {"SHIFT", {15, 13}},  {"CTRL", {15, 14}},  {"OPTION", {16, 26}}, {"FLIP", {15, 16}},
    {"ARM", {16, 41}},  {"ARMALT", {16, 58}}, {"FINE", {16, 123}}, {"EQ0", {16, 44}},    {"EQ1", {16, 45}},
    {"EQ2", {16, 46}},  {"EQ3", {16, 47}},    {"LEFT", {16, 16}},  {"RIGHT", {16, 17}},  {"ENC0", {15, 17}},
    {"ENC3", {15, 20}}, {"ENC8", {15, 25}},
};

class MainUnitKeys : public FreshContext {
 protected:
  void SetUp() override {
    main_ = CreateMainUnit();
    ASSERT_EQ(main_->Connect(host_.Unknown(), nullptr), S_OK);
  }
  void TearDown() override {
    main_->Disconnect();
    main_.Reset();
    EXPECT_EQ(host_.RefCount(), 0);
  }

  void Send(DWORD message) { main_->MidiInShortMsg(message); }
  void Hold(const std::string& key) { Send(Press(kKeys.at(key).channel, kKeys.at(key).controller)); }
  void Let(const std::string& key) { Send(Release(kKeys.at(key).channel, kKeys.at(key).controller)); }
  int32_t Value(int32_t id) { return GetHub()->FindState(id)->GetValue(); }

  SimHost host_{ProjectLayout{40, 0, 4, 20}};
  ComPtr<IControlSurface> main_;
};

TEST_F(MainUnitKeys, KeysSetTheSharedStates) {
  struct Case {
    std::vector<std::string> held;
    std::vector<std::string> pressed;  // pressed and released in turn, while `held` stay down
    std::map<int32_t, int32_t> expected;
  };
  const Case cases[] = {
      // Momentary keys follow the key while it is down.
      {{"SHIFT"}, {}, {{STATE_SHIFT, 1}, {STATE_CTRL, 0}}},
      {{"CTRL", "ALT", "OPTION"}, {}, {{STATE_CTRL, 1}, {STATE_ALT, 1}, {STATE_OPTION, 1}}},
      {{"ARM", "ARMALT"}, {}, {{STATE_ARM_HELD, 1}, {STATE_ARM_ALT_HELD, 1}}},
      // Toggles flip on each press and ignore the release.
      {{}, {"FLIP"}, {{STATE_FLIP, 1}}},
      {{}, {"FLIP", "FLIP"}, {{STATE_FLIP, 0}}},
      {{}, {"FINE", "FINE", "FINE"}, {{STATE_FINE, 1}}},
      // Encoder keys are radio keys; set-up left the assignment at 0.
      {{}, {}, {{STATE_ENCODER_ASSIGN, 0}}},
      {{}, {"ENC8"}, {{STATE_ENCODER_ASSIGN, 8}}},
      {{"ENC3"}, {}, {{STATE_ENCODER_ASSIGN, 3}, {28, 1}}},
      {{}, {"ENC3"}, {{STATE_ENCODER_ASSIGN, 3}, {28, 0}}},
      // EQ keys alternate between two bands; the band key names the key while it is held.
      {{}, {"EQ0"}, {{STATE_EQ_BAND, 7}, {STATE_EQ_BAND_KEY, 8}}},
      {{}, {"EQ0", "EQ0"}, {{STATE_EQ_BAND, 3}}},
      {{"EQ2"}, {}, {{STATE_EQ_BAND, 1}, {STATE_EQ_BAND_KEY, 1}}},
      {{}, {"EQ3", "EQ3"}, {{STATE_EQ_BAND, 4}}},
      // OPTION + EQ keys choose the type and leave the band alone.
      {{"OPTION"}, {"EQ1"}, {{STATE_EQ_TYPE, 1}, {STATE_EQ_BAND, 3}}},
      {{"OPTION"}, {"EQ3"}, {{STATE_EQ_TYPE, 0}, {STATE_EQ_BAND, 3}}},
      {{"SHIFT"}, {"EQ0"}, {{STATE_EQ_BAND, 3}}},
      // Bank keys move by 8, by 1 with SHIFT; SHIFT+CTRL moves the master; OPTION the strip kind.
      {{}, {"RIGHT", "RIGHT"}, {{STATE_TRACK_BANK, 16}}},
      {{}, {"RIGHT", "LEFT", "LEFT"}, {{STATE_TRACK_BANK, 0}}},
      {{"SHIFT"}, {"RIGHT", "RIGHT", "RIGHT"}, {{STATE_TRACK_BANK, 3}}},
      {{"SHIFT", "CTRL"}, {"RIGHT"}, {{STATE_MASTER_INDEX, 1}, {STATE_TRACK_BANK, 0}}},
      {{"CTRL"}, {"RIGHT"}, {{STATE_MASTER_INDEX, 0}, {STATE_TRACK_BANK, 0}}},
      {{"OPTION"}, {"RIGHT"}, {{STATE_STRIP_KIND, 1}, {STATE_TRACK_BANK, 0}}},
      {{"OPTION"}, {"RIGHT", "RIGHT"}, {{STATE_STRIP_KIND, 1}}},  // clamped to buses
      {{"OPTION"}, {"LEFT"}, {{STATE_STRIP_KIND, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.held) + " + " + testing::PrintToString(c.pressed));
    TearDown();
    context_.Renew();  // every case starts from fresh states
    SetUp();
    for (const std::string& key : c.held) Hold(key);
    for (const std::string& key : c.pressed) {
      Hold(key);
      Let(key);
    }
    for (const auto& [id, value] : c.expected) EXPECT_EQ(Value(id), value) << "state " << id;
    for (const std::string& key : c.held) Let(key);
  }
}

TEST_F(MainUnitKeys, BusBankMovesWhileBusesAreShown) {
  Hold("OPTION");
  Hold("RIGHT");
  Let("OPTION");
  Hold("RIGHT");
  EXPECT_EQ(Value(STATE_BUS_BANK), 8);
  EXPECT_EQ(Value(STATE_TRACK_BANK), 0);
}

TEST_F(MainUnitKeys, BanksStopAtTheLastFullPage) {
  for (int i = 0; i < 10; ++i) Hold("RIGHT");
  EXPECT_EQ(Value(STATE_TRACK_BANK), 32);  // 40 tracks: pages at 0, 8, ..., 32
}

TEST_F(MainUnitKeys, ConnectingAgainAddsNoSecondAction) {
  main_->Disconnect();
  ASSERT_EQ(main_->Connect(host_.Unknown(), nullptr), S_OK);
  Hold("RIGHT");
  EXPECT_EQ(Value(STATE_TRACK_BANK), 8);  // not 16
  Hold("FLIP");
  EXPECT_EQ(Value(STATE_FLIP), 1);
}

TEST_F(MainUnitKeys, MomentaryKeysAreNotSavedAndFineIs) {
  for (int32_t id : std::vector<int32_t>{STATE_SHIFT, STATE_CTRL, STATE_ALT, STATE_OPTION, STATE_ARM_HELD,
                                         STATE_ARM_ALT_HELD, 26, 33})
    EXPECT_EQ(GetHub()->FindState(id)->IsPersistent(), 0) << id;
  for (int32_t id : std::vector<int32_t>{STATE_FINE, STATE_ENCODER_ASSIGN, STATE_FLIP, STATE_TRACK_BANK})
    EXPECT_EQ(GetHub()->FindState(id)->IsPersistent(), 1) << id;
}

}  // namespace
