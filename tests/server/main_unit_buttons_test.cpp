// The main unit's keys outside the strips, its command buttons, master fader and all-safe key,
// played through MidiInShortMsg and checked on the simulated host and hardware.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "params/state_ids.h"
#include "params/surface_state.h"
#include "sim/hardware_input.h"
#include "sim/sim_host.h"
#include "support/module_objects.h"

namespace {

using HardwareInput::ControlChange;
using HardwareInput::Press;
using HardwareInput::Release;

// More tracks than the eight strips of one bank, so an action on all tracks has to reach beyond
// those shown.
constexpr int kTracks = 12;

struct KeyCode {
  int channel;
  int controller;
};
// Each modifier's channel and controller. They lie on two channels, so a controller number alone
// does not name a key.
const std::map<std::string, KeyCode> kModifiers = {
    {"SHIFT", {15, 13}}, {"CTRL", {15, 14}}, {"ALT", {15, 11}}, {"OPTION", {16, 26}}, {"ARMALT", {16, 58}},
};

class MainUnitButtons : public FreshContext {
 protected:
  explicit MainUnitButtons(ProjectLayout layout = {kTracks, 0, 4, 4}) : host_(layout) {}
  // The unit is disconnected and released here, rather than by the member destructors, so that the
  // reference count can be checked while the host still exists. A count above zero means the unit
  // kept a host interface.
  ~MainUnitButtons() override {
    main_->Disconnect();
    main_.Reset();
    EXPECT_EQ(host_.RefCount(), 0);
  }
  void Connect() { ASSERT_EQ(main_->Connect(host_.Unknown(), nullptr), S_OK); }
  void Send(DWORD message) { main_->MidiInShortMsg(message); }
  // Presses the named modifiers in the order given and leaves them down until Let() is called with
  // the same names. A name missing from the table makes at() throw.
  void Hold(const std::vector<std::string>& keys) {
    for (const std::string& key : keys) Send(Press(kModifiers.at(key).channel, kModifiers.at(key).controller));
  }
  void Let(const std::vector<std::string>& keys) {
    for (const std::string& key : keys) Send(Release(kModifiers.at(key).channel, kModifiers.at(key).controller));
  }
  void Refresh(int cycles = 1) { RefreshPump(host_).Run({main_.Get()}, cycles); }
  VirtualSurface& Hardware() { return host_.Surface(main_.Get()); }
  // Picks out of the mixer's log the track calls (kind 0) that set the given parameter type to 0
  // with touch mode 2. The strips come back in call order with duplicates kept, so comparing them
  // with AllTracks() proves that every track was cleared exactly once and in ascending order.
  std::vector<DWORD> ClearedTracks(DWORD type) {
    std::vector<DWORD> tracks;
    for (const SetParamCall& call : host_.Mixer().SetParamLog())
      if (call.key.kind == 0 && call.key.type == type && call.value == 0.0f && call.touchMode == 2)
        tracks.push_back(call.key.strip);
    return tracks;
  }
  std::vector<DWORD> AllTracks() {
    std::vector<DWORD> tracks;
    for (DWORD t = 0; t < kTracks; ++t) tracks.push_back(t);
    return tracks;
  }

  // Declared before the unit, so the host is built first and destroyed last.
  SimHost host_;
  ComPtr<IControlSurface> main_ = CreateMainUnit();
};

// Every key of the section with the default function keys: what the press sends and runs, with
// the modifiers that leave its action alone held, and that the release only darkens the LED.
TEST_F(MainUnitButtons, EveryKeyLightsItsLedAndRunsItsAction) {
  Connect();
  struct Case {
    const char* key;
    KeyCode code;
    bool hasLed;
    LedAddress led;
    std::vector<DWORD> commands;
    std::vector<KeyEvent> keys;
    // The parameter type the key clears on all tracks: 5 for F3, 3 for F4. Left at 0, it makes the
    // test expect no clearing calls of type 0.
    DWORD clearedType = 0;
  };
  const Case cases[] = {
      {"F1", {15, 1}, true, LedAddress::Two(0x10, 0x01), {3}, {}},
      {"F2", {15, 2}, true, LedAddress::Two(0x10, 0x02), {152}, {}},
      {"F3", {15, 3}, true, LedAddress::Two(0x10, 0x03), {}, {}, 5},
      {"F4", {15, 4}, true, LedAddress::Two(0x10, 0x04), {}, {}, 3},
      {"F5", {15, 5}, true, LedAddress::Two(0x10, 0x05), {151}, {}},
      {"F6", {15, 6}, true, LedAddress::Two(0x10, 0x06), {217}, {}},
      {"F7", {16, 53}, true, LedAddress::Two(0x0E, 0x00), {}, {KeyEvent::Key(13, 3)}},
      {"F8", {16, 54}, true, LedAddress::Two(0x0E, 0x01), {}, {KeyEvent::Key(32, 3)}},
      {"F9", {16, 55}, true, LedAddress::Two(0x0E, 0x02), {}, {KeyEvent::Key(3, 3)}},
      {"F10", {16, 56}, true, LedAddress::Two(0x0E, 0x03), {}, {KeyEvent::Key(27, 3)}},
      {"foot switch", {16, 31}, false, {}, {17}, {}},
      {"command 1", {15, 7}, true, LedAddress::Two(0x10, 0x07), {43}, {}},
      {"command 2", {15, 8}, true, LedAddress::Two(0x10, 0x08), {164}, {}},
      {"command 3", {15, 9}, true, LedAddress::Two(0x10, 0x09), {42}, {}},
      {"command 4", {15, 10}, true, LedAddress::Two(0x10, 0x0A), {44}, {}},
      {"command 5", {15, 12}, true, LedAddress::Two(0x10, 0x0C), {41}, {}},
      {"command 6", {16, 57}, true, LedAddress::Two(0x0E, 0x04), {285}, {}},
      {"command 7", {16, 59}, true, LedAddress::Two(0x0E, 0x06), {283}, {}},
      {"command 8", {16, 60}, true, LedAddress::Two(0x0E, 0x07), {267}, {}},
      {"cursor up", {16, 124}, false, {}, {}, {KeyEvent::Key(38, 3)}},
      {"cursor down", {16, 125}, false, {}, {}, {KeyEvent::Key(40, 3)}},
      {"cursor left", {16, 126}, false, {}, {}, {KeyEvent::Key(37, 3)}},
      {"cursor right", {16, 127}, false, {}, {}, {KeyEvent::Key(39, 3)}},
      {"keyboard A", {16, 29}, false, {}, {}, {KeyEvent::Command(1)}},
      {"keyboard B", {16, 30}, false, {}, {}, {KeyEvent::Command(0)}},
  };
  // The order matters: the first eleven keys are played with the first two entries only, no
  // modifier and ALT.
  const std::vector<std::vector<std::string>> modifiers = {{}, {"ALT"}, {"SHIFT"}, {"CTRL"}, {"SHIFT", "CTRL"}};
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    // The function keys and the foot switch (the first eleven) change with SHIFT and CTRL.
    const size_t heldCases = i < 11 ? 2 : modifiers.size();
    for (size_t m = 0; m < heldCases; ++m) {
      SCOPED_TRACE(std::string(c.key) + " with " + testing::PrintToString(modifiers[m]));
      Hold(modifiers[m]);
      // Holding a modifier writes to the logs too, since SHIFT for instance is mirrored as a key
      // event. Clearing them here leaves only what the key under test causes.
      host_.ClearLogs();
      Send(Press(c.code.channel, c.code.controller));
      EXPECT_EQ(host_.Commands().Log(), c.commands);
      EXPECT_EQ(host_.Keyboard().Log(), c.keys);
      EXPECT_EQ(ClearedTracks(c.clearedType), c.clearedType ? AllTracks() : std::vector<DWORD>{});
      // A key with an LED sends the hardware one message and a key without one sends none, so an
      // extra redraw fails the test as well.
      EXPECT_EQ(Hardware().MessageCount(), c.hasLed ? 1u : 0u);
      if (c.hasLed) {
        // The LED address fills the fifth and sixth bytes and its brightness the seventh. Pressing
        // F1, at address 10 01, sends F0 7D 00 12 10 01 7F F7; the release sends the same bytes
        // with 00 in place of 7F.
        EXPECT_EQ(Hardware().LongLog().back(),
                  (std::vector<uint8_t>{0xF0, 0x7D, 0x00, 0x12, c.led.first, c.led.second, 0x7F, 0xF7}));
      }

      host_.ClearLogs();
      Send(Release(c.code.channel, c.code.controller));
      EXPECT_TRUE(host_.Commands().Log().empty());
      EXPECT_TRUE(host_.Keyboard().Log().empty());
      EXPECT_TRUE(host_.Mixer().SetParamLog().empty());
      EXPECT_EQ(Hardware().MessageCount(), c.hasLed ? 1u : 0u);
      if (c.hasLed) {
        EXPECT_EQ(Hardware().LongLog().back(),
                  (std::vector<uint8_t>{0xF0, 0x7D, 0x00, 0x12, c.led.first, c.led.second, 0x00, 0xF7}));
      }
      Let(modifiers[m]);
    }
  }
}

// The three arguments of SetFunctionTarget are the key's index from 0, the target and the layer.
// Index 2 is F3 and index 10 the foot switch; layer 0 is played with no modifier, 1 with SHIFT and
// 2 with CTRL. ALT and OPTION leave layer 0 in force.
TEST_F(MainUnitButtons, FunctionKeysRunTheLayerOfTheModifiersHeld) {
  Connect();
  ComPtr<IKX4410Properties> properties;
  ASSERT_EQ(main_.As(IID_IKX4410Properties, &properties), S_OK);
  // F3 gets a different key stroke in each layer, the foot switch a different command.
  properties->SetFunctionTarget(2, 3, 0);  // Enter
  properties->SetFunctionTarget(2, 4, 1);  // Space
  properties->SetFunctionTarget(2, 6, 2);  // Escape
  struct Case {
    std::vector<std::string> held;
    DWORD key;
    DWORD footCommand;
  };
  // Defaults of the foot switch: command 17 in every layer, so move it per layer by position.
  const auto list = host_.Commands().List();
  // Targets that run host commands are numbered from 8 in the order of the host's list, so the
  // command at list index 0 is target 8. The lower numbers used in these tests are key strokes. An
  // id that is not listed gives 0.
  auto position = [&](DWORD id) {
    for (size_t i = 0; i < list.size(); ++i)
      if (list[i].id == id) return static_cast<DWORD>(i + 8);
    return DWORD{0};
  };
  properties->SetFunctionTarget(10, position(33), 1);
  properties->SetFunctionTarget(10, position(34), 2);
  const Case cases[] = {
      {{}, 13, 17},      {{"SHIFT"}, 32, 33},  {{"CTRL"}, 27, 34}, {{"SHIFT", "CTRL"}, 32, 33},  // SHIFT wins
      {{"ALT"}, 13, 17}, {{"OPTION"}, 13, 17},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.held));
    Hold(c.held);
    host_.ClearLogs();
    // Both keys are played under the same modifiers, one ending in the keyboard log and the other
    // in the command log, so one pass checks both kinds of target. The single entry expected in
    // each log also shows that the releases run nothing.
    Send(Press(15, 3));
    Send(Release(15, 3));
    Send(Press(16, 31));
    Send(Release(16, 31));
    EXPECT_EQ(host_.Keyboard().Log(), (std::vector<KeyEvent>{KeyEvent::Key(c.key, 3)}));
    EXPECT_EQ(host_.Commands().Log(), (std::vector<DWORD>{c.footCommand}));
    Let(c.held);
  }
}

TEST_F(MainUnitButtons, CloseWindowIsControlF4) {
  Connect();
  Hold({"CTRL"});
  host_.ClearLogs();
  Send(Press(16, 54));  // F8, Control layer by default
  // The second argument of a key event is 1 for down, 2 for up and 3 for both. Control (17)
  // therefore goes down, F4 (115) is struck and Control comes up. The stroke brings its own
  // Control events even though the held CTRL key was mirrored before the logs were cleared.
  EXPECT_EQ(host_.Keyboard().Log(),
            (std::vector<KeyEvent>{KeyEvent::Key(17, 1), KeyEvent::Key(115, 3), KeyEvent::Key(17, 2)}));
}

TEST_F(MainUnitButtons, OptionTurnsF6IntoItsCommandWithoutItsLed) {
  Connect();
  Hold({"OPTION"});
  host_.ClearLogs();
  Send(Press(15, 6));
  EXPECT_EQ(host_.Commands().Log(), (std::vector<DWORD>{215}));
  // Checked before the release, because the release darkens the LED whether or not the press lit
  // it. Afterwards the LED reads 0 and no longer kNeverSent.
  EXPECT_EQ(Hardware().Led(LedAddress::Two(0x10, 0x06)), VirtualSurface::kNeverSent);
  Send(Release(15, 6));
  EXPECT_EQ(Hardware().Led(LedAddress::Two(0x10, 0x06)), 0);
  EXPECT_EQ(host_.Commands().Log(), (std::vector<DWORD>{215}));
}

// SHIFT, CTRL and ALT reach the host as virtual keys 16, 17 and 18, down on the press and up on
// the release, while OPTION and ARMALT send no key event. ARMALT lights its own LED, and with
// SHIFT held it runs command 284 on the press and again on the release.
TEST_F(MainUnitButtons, ModifiersAreMirroredAsKeyEventsAndTheSecondArmKeyLightsAndRuns) {
  Connect();
  struct Case {
    std::vector<std::string> held;
    std::string key;
    std::vector<KeyEvent> pressKeys;
    std::vector<KeyEvent> releaseKeys;
    std::vector<DWORD> pressCommands;
    std::vector<DWORD> releaseCommands;
  };
  const Case cases[] = {
      {{}, "SHIFT", {KeyEvent::Key(16, 1)}, {KeyEvent::Key(16, 2)}, {}, {}},
      {{}, "CTRL", {KeyEvent::Key(17, 1)}, {KeyEvent::Key(17, 2)}, {}, {}},
      {{}, "ALT", {KeyEvent::Key(18, 1)}, {KeyEvent::Key(18, 2)}, {}, {}},
      {{}, "OPTION", {}, {}, {}, {}},
      {{}, "ARMALT", {}, {}, {}, {}},
      {{"SHIFT"}, "ARMALT", {}, {}, {284}, {284}},
      {{"CTRL"}, "ARMALT", {}, {}, {}, {}},
  };
  const LedAddress armAltLed = LedAddress::Two(0x0E, 0x05);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.held) + " + " + c.key);
    Hold(c.held);
    host_.ClearLogs();
    Hold({c.key});
    EXPECT_EQ(host_.Keyboard().Log(), c.pressKeys);
    EXPECT_EQ(host_.Commands().Log(), c.pressCommands);
    if (c.key == "ARMALT") {
      EXPECT_EQ(Hardware().Led(armAltLed), 127);
    }
    host_.ClearLogs();
    Let({c.key});
    EXPECT_EQ(host_.Keyboard().Log(), c.releaseKeys);
    EXPECT_EQ(host_.Commands().Log(), c.releaseCommands);
    // Holds for the other modifiers too, since connecting already sent this LED dark.
    EXPECT_EQ(Hardware().Led(armAltLed), 0);
    Let(c.held);
  }
}

// Connecting sends key-ups for SHIFT, CTRL and ALT, so the host starts with none of them down, and
// darkens the ARMALT LED.
TEST_F(MainUnitButtons, EveryConnectMirrorsTheModifiersAgain) {
  Connect();
  const std::vector<KeyEvent> keyUps = {KeyEvent::Key(16, 2), KeyEvent::Key(17, 2), KeyEvent::Key(18, 2)};
  EXPECT_EQ(host_.Keyboard().Log(), keyUps);
  EXPECT_EQ(Hardware().Led(LedAddress::Two(0x0E, 0x05)), 0);
  // F1 stays down across the disconnect, yet the second connection must log the same three key-ups
  // and nothing more.
  Send(Press(15, 1));
  main_->Disconnect();
  host_.ClearLogs();
  Connect();
  EXPECT_EQ(host_.Keyboard().Log(), keyUps);
  const auto sent = Hardware().LongLog();
  const std::vector<uint8_t> armAltDark = {0xF0, 0x7D, 0x00, 0x12, 0x0E, 0x05, 0x00, 0xF7};
  // Counted rather than looked up, so that a second connection which drew the LED twice would
  // fail.
  EXPECT_EQ(std::count(sent.begin(), sent.end(), armAltDark), 1);
}

TEST_F(MainUnitButtons, WithoutHostCommandsTheLedsStillAnswer) {
  host_.Faults().HideInterface(HostInterface::Commands);  // the hub then acquires nothing
  // Called directly and not through the helper, which insists on S_OK; the result plays no part in
  // this test.
  main_->Connect(host_.Unknown(), nullptr);
  Hardware().ClearLogs();
  // F1, command 1, cursor up and keyboard A. Only the first two have LEDs, so two keys with an on
  // and an off message each make the four long messages expected below.
  for (KeyCode code : {KeyCode{15, 1}, KeyCode{15, 7}, KeyCode{16, 124}, KeyCode{16, 29}}) {
    Send(Press(code.channel, code.controller));
    Send(Release(code.channel, code.controller));
  }
  EXPECT_EQ(Hardware().Led(LedAddress::Two(0x10, 0x01)), 0);
  EXPECT_EQ(Hardware().Led(LedAddress::Two(0x10, 0x07)), 0);
  EXPECT_EQ(Hardware().LongLog().size(), 4u);  // F1 and command 1 on and off
  EXPECT_TRUE(host_.Commands().Log().empty());
  EXPECT_TRUE(host_.Keyboard().Log().empty());
}

// The buttons share their messages with the transport keys: each acts on its own modifiers.
TEST_F(MainUnitButtons, CommandButtonsRunTheCommandOfTheModifiersHeld) {
  Connect();
  struct Case {
    int controller;
    int value;
    std::vector<std::string> held;
    std::vector<DWORD> commands;
  };
  const Case cases[] = {
      {27, 127, {}, {33}},
      {27, 127, {"OPTION"}, {26}},
      {27, 127, {"SHIFT"}, {}},
      {27, 127, {"CTRL"}, {}},
      {28, 127, {}, {34}},
      {28, 127, {"OPTION"}, {27}},
      {28, 127, {"SHIFT", "OPTION"}, {}},             // the transport's marker key: no command
      {28, 127, {"SHIFT", "CTRL", "OPTION"}, {215}},  // the transport's
      {28, 0, {}, {}},
      {28, 64, {}, {}},
      {24, 127, {"CTRL"}, {105}},
      {24, 127, {"CTRL", "SHIFT"}, {}},
      {24, 127, {"CTRL", "OPTION"}, {}},
      {24, 127, {}, {168}},  // the transport's
      {24, 0, {"CTRL"}, {}},
  };
  // With controller 28 the values 0 and 64 run nothing and 127 does, unlike the arm key on
  // controller 41, where a value of 1 is already a press. The held modifiers must match exactly:
  // CTRL with 24 runs 105, but adding SHIFT or OPTION runs nothing.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "CC " << c.controller << " = " << c.value << " with "
                                    << testing::PrintToString(c.held));
    Hold(c.held);
    host_.ClearLogs();
    Send(ControlChange(16, c.controller, c.value));
    EXPECT_EQ(host_.Commands().Log(), c.commands);
    Let(c.held);
  }
}

TEST_F(MainUnitButtons, MasterFaderFollowsTheChosenMainOutput) {
  Connect();
  Refresh();
  // Each round ends by choosing the next output with the bank key, so the loop index and the
  // master index advance together from 0. The last round presses once more at output 3.
  for (DWORD output = 0; output < 4; ++output) {
    SCOPED_TRACE(output);
    ASSERT_EQ(GetHub()->FindState(STATE_MASTER_INDEX)->GetValue(), static_cast<int32_t>(output));
    const ParamKey volume{2, output, 0, 0};
    // Gives the outputs 0.125, 0.375, 0.625 and 0.875, so a fader that follows the wrong output
    // shows a wrong position. For output 0 the position is 16383 * 0.125 + 0.5 = 2048.375, cut to
    // 2048.
    host_.Mixer().SetParamValue(volume, 0.25f * static_cast<float>(output + 1) - 0.125f);
    Refresh();
    EXPECT_EQ(Hardware().MasterFader(), static_cast<int>(16383 * host_.Mixer().Param(volume) + 0.5f));

    host_.ClearLogs();
    Send(HardwareInput::MasterFaderTouch(true));
    EXPECT_TRUE(host_.Mixer().Touched(volume));
    // However many messages the move is made of, the mixer must receive a single call. The top
    // position 16383 corresponds to the value 1.0.
    for (DWORD message : HardwareInput::MasterFaderMove(16383)) Send(message);
    const auto sets = host_.Mixer().SetParamLog();
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].key, volume);
    EXPECT_FLOAT_EQ(sets[0].value, 1.0f);
    Send(HardwareInput::MasterFaderTouch(false));
    EXPECT_FALSE(host_.Mixer().Touched(volume));
    Refresh();
    EXPECT_EQ(Hardware().MasterFader(), 16383);

    char status[64] = {};
    DWORD length = sizeof status;
    main_->GetStatusText(status, &length);
    // The status text counts outputs from 1, so index 0 reads "Master 1".
    EXPECT_EQ(std::string(status), "Tracks 1 - 8 - Master " + std::to_string(output + 1));

    Hold({"SHIFT", "CTRL"});  // bank right with SHIFT+CTRL chooses the next output
    Send(Press(16, 17));
    Send(Release(16, 17));
    Let({"SHIFT", "CTRL"});
  }
  // Beyond the last output the choice stays on it.
  EXPECT_EQ(GetHub()->FindState(STATE_MASTER_INDEX)->GetValue(), 3);
}

// The volume does not change between the connections, so a unit that compared it with the last
// position sent before the disconnect would draw nothing. The logs are cleared in between to show
// that the position is sent afresh.
TEST_F(MainUnitButtons, MasterFaderIsDrawnAgainAtEveryConnect) {
  Connect();
  host_.Mixer().SetParamValue({2, 0, 0, 0}, 0.5f);
  Refresh();
  main_->Disconnect();
  Hardware().ClearLogs();
  Connect();
  Refresh();
  EXPECT_EQ(Hardware().MasterFader(), 8192);
  const auto shorts = Hardware().ShortLog();
  // 16383 * 0.5 + 0.5 is 8192, and shifted right by 7 it gives 64, the upper seven bits of the
  // position, carried by controller 75. They must be sent exactly once.
  EXPECT_EQ(std::count(shorts.begin(), shorts.end(), ControlChange(16, 75, 8192 >> 7)), 1);
}

TEST_F(MainUnitButtons, ArmKeyWithShiftDisarmsEveryTrack) {
  Connect();
  struct Case {
    std::vector<std::string> held;
    int value;
    bool clears;
  };
  const Case cases[] = {
      {{"SHIFT"}, 127, true}, {{"SHIFT"}, 1, true},  // any non-zero value is a press here
      {{"SHIFT"}, 0, false},  {{}, 127, false},     {{"CTRL"}, 127, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.held) + " value " + std::to_string(c.value));
    // Arms all tracks again, because an earlier case may have disarmed them.
    for (DWORD track = 0; track < kTracks; ++track) host_.Mixer().SetParamValue({0, track, 5, 0}, 1.0f);
    Hold(c.held);
    host_.ClearLogs();
    Send(ControlChange(16, 41, c.value));
    EXPECT_EQ(ClearedTracks(5), c.clears ? AllTracks() : std::vector<DWORD>{});
    EXPECT_EQ(host_.Mixer().Param({0, kTracks - 1, 5, 0}), c.clears ? 0.0f : 1.0f);
    Send(ControlChange(16, 41, 0));
    Let(c.held);
  }
  // A mixer failing part-way leaves the tracks before the failure disarmed.
  for (DWORD track = 0; track < kTracks; ++track) host_.Mixer().SetParamValue({0, track, 5, 0}, 1.0f);
  // Three calls succeed and the fourth fails, so tracks 0 to 2 are disarmed and track 3 stays
  // armed. No later track appears in the log either: clearing stops at the first failure.
  host_.Faults().FailCall(HostMethod::SetParam, E_FAIL, 3);
  Hold({"SHIFT"});
  host_.ClearLogs();
  Send(Press(16, 41));
  EXPECT_EQ(ClearedTracks(5), (std::vector<DWORD>{0, 1, 2}));
  EXPECT_EQ(host_.Mixer().Param({0, 3, 5, 0}), 1.0f);
}

// One thread edits the function key table and reads the command list while the other plays keys
// that use that table. Which target a function key runs depends on timing, so the final check
// rests on controller 27 alone, whose command 33 is independent of the table.
TEST_F(MainUnitButtons, KeysPlayedWhileThePageEditsTheTable) {
  Connect();
  ComPtr<IKX4410Properties> properties;
  ASSERT_EQ(main_.As(IID_IKX4410Properties, &properties), S_OK);
  constexpr int kRounds = 300;
  std::thread page([&] {
    char name[32];
    for (int i = 0; i < kRounds; ++i) {
      // Runs through all eleven entries, targets 3 to 7 and the three layers. As none of these
      // targets is a command, the edits cannot add a 33 to the log and spoil the count.
      properties->SetFunctionTarget(i % 11, static_cast<DWORD>(3 + i % 5), i % 3);  // key strokes only
      // Set again in every round, since the call receives the length by address and may change it.
      DWORD length = sizeof name;
      properties->GetCommandInfo(static_cast<DWORD>(i % 20), name, &length);
      DWORD count = 0;
      properties->GetCommandCount(&count);
    }
  });
  for (int i = 0; i < kRounds; ++i) {
    Send(Press(15, 1 + i % 5));
    Send(Release(15, 1 + i % 5));
    Send(Press(16, 27));
    Send(Release(16, 27));
  }
  // The log is read only after the other thread has ended. Each of the 300 rounds pressed
  // controller 27 once, so 300 entries are expected.
  page.join();
  const auto log = host_.Commands().Log();
  EXPECT_EQ(std::count(log.begin(), log.end(), DWORD{33}), kRounds);
}

}  // namespace
