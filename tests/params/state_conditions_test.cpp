// The one rule of conditions, as the state actions, the command buttons and the transport keys
// all apply it: a missing state fails its condition, even one that asks for -1 (what reading a
// missing state gives).
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "midi/tick_timer.h"
#include "params/state_ids.h"
#include "params/state_registry.h"
#include "params/surface_state.h"
#include "platform/multimedia_timer.h"
#include "sections/command_button_map.h"
#include "sim/sim_host.h"
#include "support/fake_midi_owner.h"
#include "support/message_builders.h"
#include "support/module_objects.h"
#include "transport/transport_section.h"

namespace {

// No state has this id.
constexpr int32_t kMissing = 62;
constexpr int32_t kPress = 127;

class StateConditions : public FreshContext {
 protected:
  StateConditions() {
    owner_.host = GetHub();
    EXPECT_EQ(GetHub()->Connect(host_.Unknown()), S_OK);
  }
  ~StateConditions() override { GetHub()->Disconnect(); }

  SimHost host_;
  FakeMidiOwner owner_;
  std::unique_ptr<CMidiMessage> key_ = MakeControl(owner_, 16, 27);
};

TEST_F(StateConditions, AMissingStateFailsItsConditionEverywhere) {
  ASSERT_EQ(GetHub()->FindState(kMissing), nullptr);
  ASSERT_EQ(TestRegistry().GetStateValue(kMissing), -1);

  // A state action.
  CSurfaceState state(61, 0, TestRegistry());
  ASSERT_EQ(state.AddAction(key_.get(), kPress, 1, true, {{kMissing, -1}}), S_OK);
  EXPECT_EQ(state.OnInt(key_.get(), kPress), S_FALSE);
  EXPECT_EQ(state.GetValue(), 0);
  state.RemoveActions();

  // A command button.
  CCommandButtonMap buttons(*GetHub(), TestRegistry());
  ASSERT_EQ(buttons.AddCommand(key_.get(), kPress, 33, {{kMissing, -1}}), S_OK);
  EXPECT_EQ(buttons.OnInt(key_.get(), kPress), S_FALSE);
  buttons.Clear();

  // A transport key (play).
  CTickTimer timer(std::make_unique<ManualTimer>());
  CTransportSection transport(timer, TestRefreshSet(), TestRegistry());
  ASSERT_EQ(transport.BindKey(1, key_.get(), kPress, {{kMissing, -1}}), S_OK);
  EXPECT_EQ(transport.OnInt(key_.get(), kPress), S_FALSE);
  EXPECT_TRUE(host_.Transport().StateLog().empty());
  transport.ClearBindings();

  EXPECT_TRUE(host_.Commands().Log().empty());
}

// Past the few a rule keeps inline: every pair still counts, the first and the last alike.
TEST_F(StateConditions, ARuleOfManyConditionsHoldsOnlyWhileEachDoes) {
  constexpr int32_t kFirst = 50;
  constexpr int kCount = 7;
  std::vector<std::unique_ptr<CSurfaceState>> states;
  for (int i = 0; i < kCount; ++i) {
    states.push_back(std::make_unique<CSurfaceState>(kFirst + i, 0, TestRegistry()));
    states.back()->SetRange(0, 1);
  }
  CSurfaceState target(61, 0, TestRegistry());
  static_assert(kCount == 7, "one condition for each state");
  ASSERT_EQ(target.AddAction(key_.get(), kPress, 5, true,
                             {{kFirst, 0}, {kFirst + 1, 0}, {kFirst + 2, 0}, {kFirst + 3, 0}, {kFirst + 4, 0},
                              {kFirst + 5, 0}, {kFirst + 6, 0}}),
            S_OK);
  CCommandButtonMap buttons(*GetHub(), TestRegistry());
  CCommandButtonMap::Entry* entry = nullptr;
  ASSERT_EQ(buttons.AddCommand(key_.get(), kPress, 33, {}, &entry), S_OK);
  for (int i = 0; i < kCount; ++i) ASSERT_EQ(buttons.AddCondition(entry, kFirst + i, 0), S_OK);
  for (int broken = 0; broken < kCount; ++broken) {
    SCOPED_TRACE(broken);
    states[broken]->SetValue(1);
    EXPECT_EQ(target.OnInt(key_.get(), kPress), S_FALSE);
    EXPECT_EQ(buttons.OnInt(key_.get(), kPress), S_FALSE);
    states[broken]->SetValue(0);
  }
  EXPECT_TRUE(host_.Commands().Log().empty());
  EXPECT_EQ(target.OnInt(key_.get(), kPress), S_OK);
  EXPECT_EQ(target.GetValue(), 5);
  EXPECT_EQ(buttons.OnInt(key_.get(), kPress), S_OK);
  EXPECT_EQ(host_.Commands().Log().size(), 1u);
  target.RemoveActions();
  buttons.Clear();
}

}  // namespace
