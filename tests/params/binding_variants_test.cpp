// The binding variants through the simulated host: touch and release of continuous controls,
// the flipped fader, switch input and LED output, and arm-all.
#include "params/binding_variants.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "params_fixture.h"

namespace {

// Each test builds one binding with a Make helper, plays hardware messages or refreshes, then
// reads the host's call logs or the surface. The helpers clear the host logs last, so a log holds
// just what the test itself caused.
class Variants : public HostedTest {
 protected:
  Variants() : HostedTest({8, 2, 1, 2}) {}

  // Cell 0's fader; with `release` false the touch message reports touches only.
  void MakeFader(bool release = true) {
    // The global MakeFader needs the leading `::`, since inside the class the plain name finds
    // this member instead.
    faderMsg_ = ::MakeFader(unit_, 0);
    touchMsg_ = MakeControl(unit_, 16, 112);
    // One touch message serves as both touch and release: value 127 reports a touch and 0 its end.
    // A null release message leaves the binding without any way to hear the end of a touch. The
    // fader message is passed twice, as input and as output.
    fader_ = std::make_unique<CFaderBinding>(TestRefreshSet(), faderMsg_.get(), faderMsg_.get(), touchMsg_.get(), 127,
                                             release ? touchMsg_.get() : nullptr, 0);
    fader_->Bind(0, 0, 0, 0);
    host_.ClearLogs();
  }

  // Cell 3's mute button and LED.
  template <typename Binding = CSwitchBinding>
  void MakeSwitch(int32_t onRaw, int32_t offRaw, DWORD type = 2, DWORD number = 0) {
    // Assigning buttonMsg_ frees the previous message, to which an existing switch_ would still
    // hold a raw pointer. A test that calls this more than once therefore resets switch_ first.
    buttonMsg_ = MakeControl(unit_, 16, 3);
    ledMsg_ = MakeLed(unit_, 0x02, 3);
    switch_ =
        std::make_unique<Binding>(TestRefreshSet(), buttonMsg_.get(), onRaw, offRaw, ledMsg_.get(), 127, ledMsg_.get(), 0);
    switch_->Bind(0, 3, type, number);
    host_.ClearLogs();
  }

  // One entry for each SetParam call, in call order, so comparing the whole vector also proves
  // that no extra call was made. TouchModes and Touches work the same way.
  std::vector<float> SetValues() {
    std::vector<float> values;
    for (const SetParamCall& call : host_.Mixer().SetParamLog()) values.push_back(call.value);
    return values;
  }
  std::vector<DWORD> TouchModes() {
    std::vector<DWORD> modes;
    for (const SetParamCall& call : host_.Mixer().SetParamLog()) modes.push_back(call.touchMode);
    return modes;
  }
  std::vector<bool> Touches() {
    std::vector<bool> touches;
    for (const TouchCall& call : host_.Mixer().TouchLog()) touches.push_back(call.touched);
    return touches;
  }

  // The messages are declared before the bindings on purpose: members are destroyed in reverse
  // order, so each binding goes before the messages whose raw pointers it was given.
  std::unique_ptr<CMidiMessage> faderMsg_, touchMsg_, buttonMsg_, ledMsg_;
  std::unique_ptr<CFaderBinding> fader_;
  std::unique_ptr<CSwitchBinding> switch_;
};

TEST_F(Variants, AnAcceptedTouchMovesWithTouchModeZeroUntilRelease) {
  MakeFader();
  unit_.Play(HardwareInput::FaderTouch(0, true));
  EXPECT_TRUE(host_.Mixer().Touched({0, 0, 0, 0}));
  EXPECT_EQ(fader_->TouchAccepted(), 1);
  unit_.Play(HardwareInput::FaderMove(0, 8192));
  unit_.Play(HardwareInput::FaderTouch(0, false));
  EXPECT_FALSE(host_.Mixer().Touched({0, 0, 0, 0}));
  EXPECT_EQ(Touches(), (std::vector<bool>{true, false}));
  // One entry, although a fader position travels as two controller messages: the binding joins
  // both halves into a single SetParam call.
  EXPECT_EQ(TouchModes(), std::vector<DWORD>{0});
  EXPECT_FLOAT_EQ(SetValues().at(0), 8192.0f / 16383.0f);

  // The refresh it asked for moves the motor fader back to the host's value.
  AnswerRequests();
  EXPECT_EQ(Surface().Fader(0), 8192);
}

TEST_F(Variants, ARefusedTouchSendsTouchModeTwoAndNoRelease) {
  MakeFader();
  host_.Faults().FailCall(HostMethod::TouchParam, E_FAIL);
  unit_.Play(HardwareInput::FaderTouch(0, true));
  EXPECT_EQ(fader_->TouchAccepted(), 0);
  // With the fault lifted a release call could succeed, so the count of one below shows that the
  // binding remembered the refusal and made no release call at all.
  host_.Faults().ClearFailure(HostMethod::TouchParam);
  unit_.Play(HardwareInput::FaderMove(0, 100));
  unit_.Play(HardwareInput::FaderTouch(0, false));
  EXPECT_EQ(TouchModes(), std::vector<DWORD>{2});
  EXPECT_EQ(host_.CallCount(HostMethod::TouchParam), 1u);  // the refused touch only
}

// With nothing to tell it that a touch has ended, the binding does not start one with the host;
// moves then carry touch mode 2, as after a refused touch.
TEST_F(Variants, WithoutAReleaseMessageTouchIsNeverReported) {
  MakeFader(false);
  unit_.Play(HardwareInput::FaderTouch(0, true));
  unit_.Play(HardwareInput::FaderMove(0, 100));
  EXPECT_TRUE(Touches().empty());
  EXPECT_EQ(TouchModes(), std::vector<DWORD>{2});
}

TEST_F(Variants, AFlippedFaderKeepsTouchToItself) {
  MakeFader();
  fader_->SetFlipped(1);
  fader_->Bind(0, 0, 1, 0);
  unit_.Play(HardwareInput::FaderTouch(0, true));
  unit_.Play(HardwareInput::FaderMove(0, 16383));
  unit_.Play(HardwareInput::FaderTouch(0, false));
  EXPECT_TRUE(Touches().empty());
  ASSERT_EQ(host_.Mixer().SetParamLog().size(), 1u);
  EXPECT_EQ(host_.Mixer().SetParamLog()[0].key.type, 1u);
  // Touch reporting comes back with the flag alone, without another Bind. The touch log was not
  // cleared, so a single entry also confirms that nothing was logged while flipped.
  fader_->SetFlipped(0);
  unit_.Play(HardwareInput::FaderTouch(0, true));
  EXPECT_EQ(Touches(), std::vector<bool>{true});
}

TEST_F(Variants, ContinuousOutputIsTheClampedHostValueSentOnlyWhenItMoves) {
  MakeFader();
  // The position is 16383 times the value, plus 0.5, truncated: 0.5 gives 8191.5 + 0.5 = 8192.
  // Values outside 0 to 1 are clamped, infinity included, and NaN counts as 0. The last row leaves
  // the fader at 0, which the repeat below relies on.
  const struct {
    float host;
    int fader;
  } cases[] = {
      {0.5f, 8192}, {std::nanf(""), 0}, {2.0f, 16383}, {-1.0f, 0}, {std::numeric_limits<float>::infinity(), 16383},
      {0.0f, 0}};
  for (const auto& c : cases) {
    host_.Faults().ForceParam({0, 0, 0, 0}, c.host);
    RefreshAll(1);
    EXPECT_EQ(Surface().Fader(0), c.fader) << c.host;
  }
  // Unchanged: the template drops the repeat; after ResetOutput it goes out again.
  Surface().ClearLogs();
  RefreshAll(1);
  EXPECT_EQ(Surface().MessageCount(), 0u);
  fader_->ResetOutput();
  RefreshAll(1);
  // Two messages are one fader position: the upper and the lower seven bits go out on separate
  // controllers.
  EXPECT_EQ(Surface().MessageCount(), 2u);
}

TEST_F(Variants, AKnobWithoutFeedbackPicksUpTheHostValue) {
  auto knobMsg = MakeControl(unit_, 16, 104);
  CContinuousBinding knob(TestRefreshSet(), knobMsg.get(), nullptr, nullptr, -1, nullptr, -1);
  knob.Bind(0, 0, 1, 0);  // pan, 0.5: position 64
  RefreshAll(1);
  host_.ClearLogs();
  // All three values lie below the host's 64, so the knob has not yet met the host value and must
  // not make it jump. Going from 63 to 70 passes 64, and from there the knob drives the parameter.
  for (int value : {10, 40, 63}) unit_.Play(HardwareInput::ControlChange(16, 104, value));
  EXPECT_TRUE(host_.Mixer().SetParamLog().empty());
  unit_.Play(HardwareInput::ControlChange(16, 104, 70));  // crosses 64
  EXPECT_EQ(SetValues(), std::vector<float>{70.0f / 127.0f});
  EXPECT_EQ(TouchModes(), std::vector<DWORD>{2});
}

TEST_F(Variants, SwitchInputTogglesOrFollowsTheButton) {
  const struct {
    int32_t onRaw, offRaw;
    // With equal raw values each press toggles and the release, which sends 0, matches nothing:
    // two presses give 1 then 0. With 127 and 0 the press and the release each set a value, so the
    // same four events give four calls.
    std::vector<float> expected;  // after press, release, press, release
  } cases[] = {{127, 127, {1.0f, 0.0f}}, {127, 0, {1.0f, 0.0f, 1.0f, 0.0f}}};
  for (const auto& c : cases) {
    MakeSwitch(c.onRaw, c.offRaw);
    for (int i = 0; i < 2; ++i) {
      unit_.Play(HardwareInput::MutePress(3));
      unit_.Play(HardwareInput::Release(16, 3));
    }
    EXPECT_EQ(SetValues(), c.expected) << c.onRaw << "/" << c.offRaw;
    EXPECT_EQ(TouchModes(), std::vector<DWORD>(c.expected.size(), 1));
    // The next MakeSwitch replaces the message this binding points to, so the binding has to go
    // first.
    switch_.reset();
  }
}

TEST_F(Variants, ToggleStartsFromTheHostStateAfterARefresh) {
  MakeSwitch(127, 127);
  host_.Mixer().SetParamValue({0, 3, 2, 0}, 1.0f);
  // The refresh is what tells the binding that the mute is on. A new switch without it sends 1.0
  // on its first press, as the toggle case above shows; here the press turns 1.0 into 0.0.
  RefreshAll(1);
  unit_.Play(HardwareInput::MutePress(3));
  EXPECT_EQ(SetValues(), std::vector<float>{0.0f});
}

TEST_F(Variants, SwitchLedIsSentOnChangeAndAgainAfterReset) {
  MakeSwitch(127, 127);
  const ParamKey mute{0, 3, 2, 0};
  const struct {
    float host;
    bool reset;
    int led;
    // Messages expected from this row's refresh alone. The rows depend on their order, since each
    // starts from the LED state the row before left: 0.4 after 0.5 stays off and sends nothing,
    // while the same 0.4 after a reset is sent again.
    size_t messages;
  } steps[] = {
      {1.0f, false, 127, 1}, {1.0f, false, 127, 0}, {0.5f, false, 0, 1},  // exactly 0.5 is off
      {0.4f, false, 0, 0},   {0.4f, true, 0, 1},    {0.9f, false, 127, 1},
  };
  // Before the first output the state is 2, neither off (0) nor on (1), so the first refresh sends
  // whatever the host value is.
  EXPECT_EQ(switch_->LedState(), 2);
  for (const auto& step : steps) {
    host_.Mixer().SetParamValue(mute, step.host);
    if (step.reset) switch_->ResetOutput();
    Surface().ClearLogs();
    RefreshAll(1);
    EXPECT_EQ(Surface().Led(Leds::Mute(3)), step.led) << step.host;
    EXPECT_EQ(Surface().MessageCount(), step.messages) << step.host;
  }
}

TEST_F(Variants, SeparateLedMessagesDoNotSuppressRepeats) {
  auto button = MakeControl(unit_, 16, 3);
  auto on = MakeLed(unit_, 0x02, 3);
  auto off = MakeLed(unit_, 0x13, 3);
  CSwitchBinding both(TestRefreshSet(), button.get(), 127, 0, on.get(), 127, off.get(), 0);
  // The constructor sets these flags; no Bind or refresh is needed. With two messages, a repeat
  // filter that compares each with its own last value would swallow the second "on" of on, off,
  // on. A single shared message carries both values, so it can drop real repeats.
  EXPECT_FALSE(on->suppressRepeats);
  EXPECT_FALSE(off->suppressRepeats);
  auto shared = MakeLed(unit_, 0x04, 3);
  CSwitchBinding one(TestRefreshSet(), button.get(), 127, 0, shared.get(), 127, shared.get(), 0);
  EXPECT_TRUE(shared->suppressRepeats);
}

struct ArmRig {
  bool trackFlag;
  // Number 1 makes the arm switch act on the whole strip; 0 leaves it an ordinary switch for the
  // one parameter.
  DWORD number;
  std::vector<std::pair<DWORD, DWORD>> armed;  // (type, number) in call order
};

std::vector<std::pair<DWORD, DWORD>> ArmAllOf(bool withSends) {
  // The order is part of the expectation, as the vectors are compared whole: types 0, 1 and 2,
  // then the nested type 35 entries, then both sends of type 21 before those of type 22. On a
  // flagged track just the first three remain.
  std::vector<std::pair<DWORD, DWORD>> armed = {{0, 0}, {1, 0}, {2, 0}};
  if (!withSends) return armed;
  for (DWORD sub = 0; sub < SimMixer::kEqParams; ++sub) armed.emplace_back(35, NestedNumber(0, sub));
  for (DWORD type : {21u, 22u})
    for (DWORD send = 0; send < 2; ++send) armed.emplace_back(type, send);
  return armed;
}

TEST_F(Variants, ArmAllArmsEveryArmableParameterOfTheStrip) {
  const ArmRig cases[] = {{false, 1, ArmAllOf(true)}, {true, 1, ArmAllOf(false)}, {false, 0, {{5, 0}}}};
  for (const ArmRig& c : cases) {
    SCOPED_TRACE(std::string(c.trackFlag ? "flagged" : "plain") + " number " + std::to_string(c.number));
    host_.Mixer().SetTrackFlag(3, c.trackFlag);
    MakeSwitch<CArmSwitchBinding>(127, 127, 5, c.number);
    EXPECT_EQ(switch_->SetValue(1.0f, 1), S_OK);
    std::vector<std::pair<DWORD, DWORD>> armed;
    for (const ArmCall& call : host_.Mixer().ArmLog()) {
      EXPECT_TRUE(call.armed);
      armed.emplace_back(call.key.type, call.key.number);
    }
    if (c.number == 1) {
      EXPECT_EQ(armed, c.armed);
      // Arming asks for no refresh of its own, so the LED follows at the next general refresh.
      EXPECT_TRUE(host_.Refresh().RequestLog().empty());
      RefreshAll(1);
      EXPECT_EQ(Surface().Led(Leds::Mute(3)), 127);
      switch_->SetValue(0.0f, 1);
      RefreshAll(1);
      EXPECT_EQ(Surface().Led(Leds::Mute(3)), 0);
    } else {
      // A plain record-arm switch sets the parameter.
      EXPECT_TRUE(armed.empty());
      ASSERT_EQ(host_.Mixer().SetParamLog().size(), 1u);
      EXPECT_EQ(host_.Mixer().SetParamLog()[0].key.type, 5u);
    }
    switch_.reset();
    host_.Mixer().ClearLogs();
  }
}

TEST_F(Variants, ArmAllShowsOnWhenAnyOneIsArmed) {
  MakeSwitch<CArmSwitchBinding>(127, 127, 5, 1);
  RefreshAll(1);
  EXPECT_EQ(Surface().Led(Leds::Mute(3)), 0);
  // This is the last entry in the order of ArmAllOf, so the LED lights only if the walk gets to
  // the end of the strip.
  host_.Mixer().SetArmed({0, 3, 22, 1}, true);
  RefreshAll(1);
  EXPECT_EQ(Surface().Led(Leds::Mute(3)), 127);
  // The walk always completes.
  EXPECT_EQ(host_.CallCount(HostMethod::GetArm), 2 * ArmAllOf(true).size());
}

TEST_F(Variants, ArmAllBoundsHostCounts) {
  MakeSwitch<CArmSwitchBinding>(127, 127, 5, 1);
  // Counts read from the host are capped, or the loops would run for as long as a wrong count
  // says. The huge send count stops at kMaxArmSends, and the infinite sub-count stops when the
  // nested call budget is spent.
  host_.Faults().ForceStripCount(1, 0xFFFFFFFF);
  host_.Faults().ForceParam({0, 3, 34, 0}, std::numeric_limits<float>::infinity());
  EXPECT_EQ(switch_->SetValue(1.0f, 1), S_OK);
  size_t sends = 0;
  size_t eq = 0;
  for (const ArmCall& call : host_.Mixer().ArmLog()) {
    if (call.key.type == 21) ++sends;
    if (call.key.type == 35) ++eq;
  }
  EXPECT_EQ(sends, CArmSwitchBinding::kMaxArmSends);
  EXPECT_EQ(eq, CArmSwitchBinding::kMaxNestedArmCalls - 1);  // one call read the sub-count

  host_.Faults().ClearAll();
  host_.Mixer().ClearLogs();
  // A NaN count at type 33 is taken as none, so no nested parameter is armed.
  host_.Faults().ForceParam({0, 3, 33, 0}, std::nanf(""));
  switch_->SetValue(1.0f, 1);
  for (const ArmCall& call : host_.Mixer().ArmLog()) EXPECT_NE(call.key.type, 35u);
}

TEST_F(Variants, ArmAllWithoutAMixerArmsNothing) {
  MakeSwitch<CArmSwitchBinding>(127, 127, 5, 1);
  GetHub()->Disconnect();
  EXPECT_EQ(switch_->SetValue(1.0f, 1), E_UNEXPECTED);
  // The value passed in is 1.0, yet the LED goes off: arm-all works out its state from the arm
  // flags, and without a mixer none can be found set.
  EXPECT_EQ(switch_->RefreshOutput(1.0f), S_OK);
  EXPECT_EQ(switch_->LedState(), 0);
  EXPECT_TRUE(host_.Mixer().ArmLog().empty());
}

}  // namespace
