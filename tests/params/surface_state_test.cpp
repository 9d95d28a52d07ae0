// Surface states: the hub's table, actions and conditions, flags, subscriptions and staging.
#include "params/surface_state.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "params/state_ids.h"
#include "params_fixture.h"
#include "server/surface_states.h"

namespace {

using Seen = std::vector<std::pair<int32_t, int32_t>>;

// Puts the shared states back after a test that may disturb them.
class SharedStatesTest : public ::testing::Test {
 protected:
  // Declared before the snapshot, and so destroyed after it, because the snapshot keeps raw
  // pointers to states of this context.
  ScopedTestContext context_;

 protected:
  void SetUp() override { snapshot_.Capture(); }
  // The first ApplyStaged uses up what the test left staged, which would otherwise overwrite the
  // restored values later. The second applies whatever observers staged in response to the
  // restore.
  void TearDown() override {
    Registry().ApplyStaged();
    snapshot_.Restore();
    Registry().ApplyStaged();
  }
  StateSnapshot snapshot_;
};

TEST_F(SharedStatesTest, HubBuildsTheTwentyEightStatesInTableOrder) {
  struct Expected {
    int32_t id;
    // May lie outside the limits: ids 34 and 35 hold 8 with a range of 0 to 7, so limits do not
    // pull in a value that is already there.
    int32_t initial;
    bool bank;
    int32_t rangeMin;
    int32_t rangeMax;
  };
  // Ranges as the MIDI map leaves them, so that a project loaded before any Connect keeps its values.
  const Expected expected[] = {
      {1, 0, false, 0, 1},  {2, 0, true, 0, 0},   {3, 0, true, 0, 0},   {5, 0, true, 0, 0},   {8, 0, true, 0, 0},
      {9, 0, true, 0, 0},   {34, 8, false, 0, 7}, {35, 8, false, 0, 7}, {17, 0, false, 0, 1}, {19, 0, false, 0, 1},
      {18, 0, false, 0, 1}, {21, 0, false, 0, 1}, {23, 0, false, 0, 1}, {26, 0, false, 0, 1}, {27, 0, false, 0, 1},
      {28, 0, false, 0, 1}, {29, 0, false, 0, 1}, {30, 0, false, 0, 1}, {31, 0, false, 0, 1}, {32, 0, false, 0, 1},
      {33, 0, false, 0, 1}, {22, 1, false, 0, 8}, {15, 0, false, 0, 1}, {20, 0, false, 0, 1}, {16, 3, false, 0, 7},
      {37, 3, false, 0, 8}, {24, 0, false, 0, 1}, {36, 0, false, 0, 2},
  };
  // A second set beside the hub's: same ids, so none of it registers, but it shows what the hub builds.
  std::vector<std::unique_ptr<CSurfaceState>> states = CreateSurfaceStates(TestRegistry(), TestRefreshSet());
  ASSERT_EQ(states.size(), std::size(expected));
  // Sequence numbers must rise strictly from above 0, which ties the order of construction to the
  // order of the table.
  uint64_t previous = 0;
  for (size_t i = 0; i < states.size(); ++i) {
    const Expected& want = expected[i];
    CSurfaceState& state = *states[i];
    SCOPED_TRACE("state " + std::to_string(want.id));
    EXPECT_EQ(state.Id(), want.id);
    EXPECT_EQ(state.GetValue(), want.initial);
    // Held keys are never restored, even by a project loaded before the first Connect.
    const bool momentary =
        (want.id >= 17 && want.id <= 20) || want.id == 15 || want.id == 24 || (want.id >= 26 && want.id <= 33);
    EXPECT_EQ(state.IsPersistent(), momentary ? 0 : 1);
    EXPECT_GT(state.Sequence(), previous) << "built out of order";
    previous = state.Sequence();
    auto* bank = dynamic_cast<CBankState*>(&state);
    ASSERT_EQ(bank != nullptr, want.bank);
    // For bank states the step is checked and the loop moves on, so the limits in their rows are
    // not compared.
    if (bank) {
      EXPECT_EQ(bank->Step(), 8);
      continue;
    }
    EXPECT_EQ(state.RangeMin(), want.rangeMin);
    EXPECT_EQ(state.RangeMax(), want.rangeMax);
    // Looks in the hub's own set, not in the second one built here, so the id has to exist there
    // as well.
    EXPECT_NE(GetHub()->FindState(want.id), nullptr);
  }
  // Destroying the duplicates must not remove the hub's entries: the count below is still 28.
  states.clear();

  // Ids in the gaps of the table and above it: the lookup gives null, and reading the value gives
  // -1.
  for (int32_t missing : {0, 4, 6, 7, 10, 12, 14, 25, 38, 63}) {
    EXPECT_EQ(GetHub()->FindState(missing), nullptr) << missing;
    EXPECT_EQ(Registry().GetStateValue(missing), -1) << missing;
  }
  EXPECT_EQ(Registry().Count(), 28);
  // The first persistent state to register marked the project as changed.
  EXPECT_EQ(Registry().IsDirty(), 1);
}

// A state under test (id 40), a modifier state (id 41) and the keys that drive them.
struct ActionRig {
  // The order matters here too: the unit keeps a reference to the surface, and the keys are made
  // for the unit.
  VirtualSurface surface;
  TestUnit unit{surface};
  // Before the states: a state detaches from its messages when it goes.
  std::unique_ptr<CMidiMessage> keys[4] = {MakeControl(unit, 16, 16), MakeControl(unit, 16, 17),
                                           MakeControl(unit, 16, 18), MakeControl(unit, 15, 13)};
  // Ids 40 and 41 lie above the hub's highest id, 37, so these states register instead of being
  // ignored as duplicates.
  CSurfaceState state{40, 0, TestRegistry()};
  CSurfaceState modifier{41, 0, TestRegistry()};
  CMidiMessage& key(int i) { return *keys[i]; }
};

// Keys 0 to 2 index the controller list and key 3 is the modifier on its own channel. The numbers
// must match the messages built in ActionRig, or the router finds no listener.
DWORD Press(int key) {
  const int controllers[] = {16, 17, 18};
  return key == 3 ? HardwareInput::Press(15, 13) : HardwareInput::Press(16, controllers[key]);
}
// A short MIDI message carries its value in the third byte. Keeping the low 16 bits leaves status
// and controller and makes the value 0, which is a release.
DWORD Release(int key) { return Press(key) & 0xFFFF; }

// One message to play, the value the state must then hold, and the values the observer must see
// during that step; an empty list means no notification.
struct Step {
  DWORD message;
  int32_t value;
  std::vector<int32_t> notified;
};

struct ActionCase {
  const char* name;
  int32_t initial;
  // Adds the actions to a fresh rig, before the observer subscribes.
  std::function<void(ActionRig&)> build;
  std::vector<Step> steps;
};
void PrintTo(const ActionCase& param, std::ostream* out) { *out << param.name; }

class StateActions : public ::testing::TestWithParam<ActionCase> {
 protected:
  ScopedTestContext context_;
};

TEST_P(StateActions, RunTheFirstActionWhoseConditionsHold) {
  const ActionCase& param = GetParam();
  ActionRig rig;
  // Limits of exactly the initial value let SetValue store it unclamped. The range then goes back
  // to 0..0 while the value stays, so the actions added by the case have to widen it.
  rig.state.SetRange(param.initial, param.initial);
  rig.state.SetValue(param.initial);
  rig.state.SetRange(0, 0);
  param.build(rig);
  RecordingObserver observer;
  observer.Subscribe(40);
  for (size_t i = 0; i < param.steps.size(); ++i) {
    const Step& step = param.steps[i];
    SCOPED_TRACE("step " + std::to_string(i));
    // Also drops the value delivered by Subscribe itself, which would otherwise count as a
    // notification of step 0.
    observer.seen.clear();
    rig.unit.Play(step.message);
    EXPECT_EQ(rig.state.GetValue(), step.value);
    std::vector<int32_t> notified;
    for (const auto& [id, value] : observer.seen) notified.push_back(value);
    EXPECT_EQ(notified, step.notified);
  }
}

// The modifier (id 41) follows key 3 as a momentary key.
void AddModifier(ActionRig& rig) {
  // Makes the modifier 1 while key 3 is held and 0 after its release, for use in the conditions of
  // other actions.
  rig.modifier.AddAction(&rig.key(3), 127, 1, true);
  rig.modifier.AddAction(&rig.key(3), 0, 0, true);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, StateActions,
    ::testing::Values(ActionCase{"Momentary",
                                 0,
                                 [](ActionRig& rig) {
                                   // Two actions share one message and are told apart by its
                                   // value: 127 for the press and 0 for the release.
                                   rig.state.AddAction(&rig.key(0), 127, 1, true);
                                   rig.state.AddAction(&rig.key(0), 0, 0, true);
                                 },
                                 // A second press while held notifies again: nothing is suppressed by default.
                                 {{Press(0), 1, {1}}, {Release(0), 0, {0}}, {Press(0), 1, {1}}, {Press(0), 1, {1}}}},
                      ActionCase{"Toggle",
                                 0,
                                 [](ActionRig& rig) {
                                   // The conditions read the state's own value. On a press at 0
                                   // the first action sets 1 and the search must stop there: if
                                   // the second were tried next, it would see 1 and set 0 again. A
                                   // release carries 0 and matches neither.
                                   rig.state.AddAction(&rig.key(0), 127, 1, true, {{40, 0}});
                                   rig.state.AddAction(&rig.key(0), 127, 0, true, {{40, 1}});
                                 },
                                 {{Press(0), 1, {1}}, {Release(0), 1, {}}, {Press(0), 0, {0}}, {Press(0), 1, {1}}}},
                      ActionCase{"Radio",
                                 0,
                                 [](ActionRig& rig) {
                                   // Each key sets its own index. As each action is the first on
                                   // its key, the range grows to 0..2 and no value is clamped.
                                   for (int k = 0; k < 3; ++k) rig.state.AddAction(&rig.key(k), 127, k, true);
                                 },
                                 {{Press(2), 2, {2}}, {Press(0), 0, {0}}, {Press(1), 1, {1}}, {Release(1), 1, {}}}},
                      ActionCase{"StepsWithModifier",
                                 0,
                                 [](ActionRig& rig) {
                                   AddModifier(rig);
                                   // Relative actions do not widen the range, so the case sets it;
                                   // with 0..0 each step would clamp to 0.
                                   rig.state.SetRange(0, 16);
                                   // The modifier picks the step size: 8 while it is 0 and 1 while
                                   // it is held. From 16, a held press gives 15; after the release
                                   // a press gives 7, and the next would give -1 and clamps to 0.
                                   rig.state.AddAction(&rig.key(0), 127, -8, false, {{41, 0}});
                                   rig.state.AddAction(&rig.key(1), 127, 8, false, {{41, 0}});
                                   rig.state.AddAction(&rig.key(0), 127, -1, false, {{41, 1}});
                                   rig.state.AddAction(&rig.key(1), 127, 1, false, {{41, 1}});
                                 },
                                 // At the top a further step clamps and still notifies.
                                 {{Press(1), 8, {8}},
                                  {Press(1), 16, {16}},
                                  {Press(1), 16, {16}},
                                  {Press(3), 16, {}},
                                  {Press(0), 15, {15}},
                                  {Release(3), 15, {}},
                                  {Press(0), 7, {7}},
                                  {Press(0), 0, {0}}}},
                      ActionCase{"Alternating",
                                 3,
                                 [](ActionRig& rig) {
                                   // The conditional action has to come first. At 3 it sets 7; at
                                   // 7 its condition fails and the unconditional one sets 3. In
                                   // the opposite order the unconditional action would take all
                                   // presses.
                                   rig.state.AddAction(&rig.key(0), 127, 7, true, {{40, 3}});
                                   rig.state.AddAction(&rig.key(0), 127, 3, true);
                                 },
                                 {{Press(0), 7, {7}}, {Press(0), 3, {3}}, {Press(0), 7, {7}}}},
                      ActionCase{"ConditionOnMissingStateFails",
                                 0,
                                 [](ActionRig& rig) {
                                   // No state 60: reads as -1 but fails anyway.
                                   rig.state.AddAction(&rig.key(0), 127, 5, true, {{60, -1}});
                                   // Runs because the failed condition above passes control on to
                                   // the next action instead of ending the search. The value 2
                                   // fits the range, which the first action widened to 5.
                                   rig.state.AddAction(&rig.key(0), 127, 2, true);
                                 },
                                 {{Press(0), 2, {2}}}}),
    CaseName());

TEST(StateRanges, OnlyTheFirstAbsoluteActionOfAKeyWidensTheRange) {
  ScopedTestContext context;
  ActionRig rig;
  rig.state.SetRange(0, 0);
  rig.state.AddAction(&rig.key(0), 127, 7, true);
  rig.state.AddAction(&rig.key(0), 127, 9, true);    // same key: no widening
  rig.state.AddAction(&rig.key(1), 127, 20, false);  // relative: no widening
  rig.state.AddAction(&rig.key(2), 0, -2, true);
  // The 7 comes from the first action on key 0; neither the 9 nor the relative 20 counts. The
  // lower limit comes from key 2, whose action fires on value 0, so the trigger value plays no
  // part.
  EXPECT_EQ(rig.state.RangeMax(), 7);
  EXPECT_EQ(rig.state.RangeMin(), -2);
  // Two actions on one message share a single listener, so a press reaches the state once.
  EXPECT_EQ(rig.key(0).ListenerCount(), 1u);

  // Removing the actions also detaches the state from its messages, so the press that follows
  // changes nothing.
  rig.state.RemoveActions();
  for (int k = 0; k < 3; ++k) EXPECT_EQ(rig.key(k).ListenerCount(), 0u);
  rig.unit.Play(Press(0));
  EXPECT_EQ(rig.state.GetValue(), 0);
  EXPECT_EQ(rig.state.AddAction(nullptr, 127, 1, true), E_POINTER);
}

TEST(StateFlags, WritableSuppressionAndCrossedLimits) {
  ScopedTestContext context;
  CSurfaceState state(40, 0, TestRegistry());
  RecordingObserver observer;
  observer.Subscribe(40);
  // Subscribing has already delivered the initial 0; cleared so that the final comparison covers
  // the writes alone.
  observer.seen.clear();
  state.SetRange(0, 10);

  state.SetWritable(0);
  // SetValue returns 1 when it does not apply the value and 0 when it does; the same 1 reports a
  // suppressed repeat below.
  EXPECT_EQ(state.SetValue(4), 1);
  EXPECT_EQ(state.GetValue(), 0);
  state.SetWritable(1);

  state.SetSuppressUnchanged(1);
  EXPECT_EQ(state.SetValue(4), 0);
  EXPECT_EQ(state.SetValue(4), 1);
  state.SetSuppressUnchanged(0);
  EXPECT_EQ(state.SetValue(4), 0);
  // Four writes of 4, two notifications: the unwritable one and the suppressed repeat are silent,
  // while the last goes out because suppression is off again.
  EXPECT_EQ(observer.seen, (Seen{{40, 4}, {40, 4}}));

  // The lower limit wins when the limits cross.
  state.SetRange(5, 2);
  // With limits 5 and 2, the upper limit would bring 9 down to 2, but the lower one raises the
  // result to 5. The -3 below ends at 5 as well.
  state.SetValue(9);
  EXPECT_EQ(state.GetValue(), 5);
  state.SetValue(-3);
  EXPECT_EQ(state.GetValue(), 5);
  // States react to integer input; the bool and float callbacks are not implemented and say so
  // even for a null message.
  EXPECT_EQ(state.OnBool(nullptr, true), E_NOTIMPL);
  EXPECT_EQ(state.OnFloat(nullptr, 0.5f), E_NOTIMPL);
}

TEST(StateSubscriptions, DeliverTheCurrentValueAtOnceAndNotifyInSubscriptionOrder) {
  ScopedTestContext context;
  CSurfaceState state(40, 6, TestRegistry());
  RecordingObserver first;
  RecordingObserver second;
  std::vector<const RecordingObserver*> order;
  struct Ordered : RecordingObserver {
    std::vector<const RecordingObserver*>* order = nullptr;
    int32_t OnStateChanged(int32_t id, int32_t value) override {
      order->push_back(this);
      return RecordingObserver::OnStateChanged(id, value);
    }
  } later, earlier;
  // Must be set before Subscribe, which calls OnStateChanged at once and so writes through this
  // pointer.
  later.order = earlier.order = &order;

  // Declared after `later` but subscribed before it, so the order checked below can come from
  // subscribing and not from construction.
  earlier.Subscribe(40);
  later.Subscribe(40);
  EXPECT_EQ(earlier.seen, (Seen{{40, 6}}));
  earlier.Subscribe(40);  // already subscribed: no second delivery
  EXPECT_EQ(earlier.seen.size(), 1u);

  // Drops the two entries that the immediate deliveries added, leaving those of the coming change.
  order.clear();
  state.SetRange(0, 9);
  state.SetValue(2);
  ASSERT_EQ(order.size(), 2u);
  EXPECT_EQ(order[0], &earlier);
  EXPECT_EQ(order[1], &later);

  // An id that no state has gives a subscription attached to nothing.
  EXPECT_EQ(first.Subscribe(59), S_OK);
  EXPECT_TRUE(first.seen.empty());
  // The unattached subscription is still on record, so it can be cancelled once; the second
  // attempt finds nothing.
  EXPECT_EQ(first.Unsubscribe(59), S_OK);
  EXPECT_EQ(first.Unsubscribe(59), E_UNEXPECTED);

  // The hub's states deliver too.
  second.Subscribe(STATE_ENCODER_ASSIGN);
  EXPECT_EQ(second.seen, (Seen{{STATE_ENCODER_ASSIGN, HubState(STATE_ENCODER_ASSIGN).GetValue()}}));
}

TEST(StateSubscriptions, ObserversMayUnsubscribeWhileBeingNotified) {
  ScopedTestContext context;
  CSurfaceState state(40, 0, TestRegistry());
  state.SetRange(0, 9);
  // On value 1 it cancels its own subscription and, if set, that of another observer, which
  // changes the list of subscribers while the state is going through it.
  struct Leaving : RecordingObserver {
    CStateObserver* alsoDrop = nullptr;
    int32_t OnStateChanged(int32_t id, int32_t value) override {
      RecordingObserver::OnStateChanged(id, value);
      if (value == 1) {
        Unsubscribe(id);
        if (alsoDrop) alsoDrop->Unsubscribe(id);
      }
      return 0;
    }
  } leaving;
  RecordingObserver dropped;
  RecordingObserver last;
  leaving.alsoDrop = &dropped;
  leaving.Subscribe(40);
  // Subscribed between the other two, so it is dropped just before its turn and must not receive
  // the 1.
  dropped.Subscribe(40);
  last.Subscribe(40);

  state.SetValue(1);
  state.SetValue(2);
  EXPECT_EQ(leaving.seen, (Seen{{40, 0}, {40, 1}}));
  EXPECT_EQ(dropped.seen, (Seen{{40, 0}}));
  // The last observer gets both changes: removing the two ahead of it must not make the running
  // notification skip it.
  EXPECT_EQ(last.seen, (Seen{{40, 0}, {40, 1}, {40, 2}}));
}

TEST(StateLifetimes, ADuplicateIdIsIgnoredAndAGoneStateLeavesNoDanglingSubscription) {
  ScopedTestContext context;
  RecordingObserver observer;
  {
    CSurfaceState first(40, 1, TestRegistry());
    {
      // The duplicate is created and destroyed while the first state lives. Neither step may touch
      // the table entry, which keeps pointing to the first.
      CSurfaceState duplicate(40, 2, TestRegistry());
      EXPECT_EQ(Registry().Find(40), &first);
    }
    EXPECT_EQ(Registry().Find(40), &first);
    observer.Subscribe(40);
  }
  EXPECT_EQ(Registry().Find(40), nullptr);
  EXPECT_EQ(observer.Unsubscribe(40), S_OK);  // the subscription outlived its state harmlessly
  // One entry, from the subscription itself: the end of the state sends no notification.
  EXPECT_EQ(observer.seen, (Seen{{40, 1}}));
}

// Stages from inside a notification, the way observers change other states.
struct Chain : RecordingObserver {
  // The default -1 matches none of the states in the test, so a case that leaves it so stages
  // nothing from the observer.
  int32_t trigger = -1;
  int32_t stageId = -1;
  int32_t stageValue = 0;
  int32_t OnStateChanged(int32_t id, int32_t value) override {
    RecordingObserver::OnStateChanged(id, value);
    // Ignoring 0 matters at subscription time: the states start at 0 and deliver it at once, which
    // would otherwise stage a value before the test begins.
    if (id == trigger && value != 0) Registry().Stage(stageId, stageValue);
    return 0;
  }
};

struct StagingCase {
  const char* name;
  std::vector<std::pair<int32_t, int32_t>> staged;
  // Staged by the observer when the state of `trigger` changes.
  int32_t trigger, stageId, stageValue;
  // Notifications expected from the first ApplyStaged, in order, and then from a second one with
  // nothing staged in between by the test.
  Seen firstPass;
  Seen secondPass;
};
void PrintTo(const StagingCase& param, std::ostream* out) { *out << param.name; }

class Staging : public ::testing::TestWithParam<StagingCase> {
 protected:
  ScopedTestContext context_;
};

TEST_P(Staging, AppliesInAscendingIdOrder) {
  const StagingCase& param = GetParam();
  // Uses up values staged earlier, before the observed states exist, so that they cannot appear in
  // the first pass.
  Registry().ApplyStaged();
  CSurfaceState low(42, 0, TestRegistry());
  CSurfaceState high(45, 0, TestRegistry());
  // Wide enough for all values staged in the cases, so the notifications show them unclamped.
  low.SetRange(0, 9);
  high.SetRange(0, 9);
  Chain observer;
  observer.trigger = param.trigger;
  observer.stageId = param.stageId;
  observer.stageValue = param.stageValue;
  observer.Subscribe(42);
  observer.Subscribe(45);
  // Removes the two zeros delivered by the subscriptions.
  observer.seen.clear();

  for (const auto& [id, value] : param.staged) Registry().Stage(id, value);
  Registry().ApplyStaged();
  EXPECT_EQ(observer.seen, param.firstPass);
  observer.seen.clear();
  // Finds work only if the observer staged an id that the first pass had already gone by.
  Registry().ApplyStaged();
  EXPECT_EQ(observer.seen, param.secondPass);
}

// Both chain cases depend on the position of the pass. At 42 the observer stages 45, which is
// still ahead and is applied in the same pass; at 45 it stages 42, which is behind and waits. In
// the last case, ids 50, -3 and 400 have no state and are skipped without keeping 45 from being
// applied.
INSTANTIATE_TEST_SUITE_P(
    Order, Staging,
    ::testing::Values(StagingCase{"LastValueOfAnIdWins", {{42, 2}, {42, 1}}, -1, -1, 0, {{42, 1}}, {}},
                      StagingCase{"LowerIdFirst", {{45, 3}, {42, 4}}, -1, -1, 0, {{42, 4}, {45, 3}}, {}},
                      StagingCase{"HigherIdStagedDuringThePassJoinsIt", {{42, 1}}, 42, 45, 7, {{42, 1}, {45, 7}}, {}},
                      // Not lost: an id already passed waits for the next pass.
                      StagingCase{"LowerIdStagedDuringThePassWaits", {{45, 1}}, 45, 42, 6, {{45, 1}}, {{42, 6}}},
                      StagingCase{
                          "IdWithoutStateIsDropped", {{50, 1}, {-3, 1}, {400, 1}, {45, 2}}, -1, -1, 0, {{45, 2}}, {}}),
    CaseName());

}  // namespace
