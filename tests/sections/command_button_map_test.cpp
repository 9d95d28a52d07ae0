// The command button map on its own: which entry of a key runs, what the host's answers become,
// and that the map listens once per message and stops when cleared.
#include "sections/command_button_map.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "params/state_ids.h"
#include "params/surface_state.h"
#include "sim/hardware_input.h"
#include "sim/sim_host.h"
#include "support/allocation_counter.h"
#include "support/fake_midi_owner.h"
#include "support/message_builders.h"
#include "support/module_objects.h"
#include "support/test_host.h"

namespace {

class CommandButtonMapTest : public FreshContext {
 protected:
  CommandButtonMapTest() { owner_.host = GetHub(); }
  ~CommandButtonMapTest() override {
    // The order matters: the map lets go of the messages and the hub of the host while all of them
    // are still alive, since members are destroyed only after this body. Only then can the host's
    // count be expected to be 0.
    map_.Clear();
    GetHub()->Disconnect();
    EXPECT_EQ(host_.RefCount(), 0);
  }
  void Connect() { ASSERT_EQ(GetHub()->Connect(host_.Unknown()), S_OK); }
  // The id must be one the hub has a state for; the result is used unchecked.
  void SetState(int32_t id, int32_t value) { GetHub()->FindState(id)->SetValue(value); }

  SimHost host_;
  FakeMidiOwner owner_;
  std::unique_ptr<CMidiMessage> key_ = MakeControl(owner_, 16, 27);
  std::unique_ptr<CMidiMessage> other_ = MakeControl(owner_, 16, 28);
  CCommandButtonMap map_{*GetHub(), TestRegistry()};
};

TEST_F(CommandButtonMapTest, TheFirstEntryThatHoldsRunsAndOnlyIt) {
  Connect();
  CCommandButtonMap::Entry* later = nullptr;
  // Entries are tried in the order they were added. With OPTION at 1 and value 127 this one runs
  // 26; with OPTION at 0 it fails and the unconditional 33 runs. Command 34 stands behind 33 for
  // the same value, so it is never reached.
  ASSERT_EQ(map_.AddCommand(key_.get(), 127, 26, {{STATE_OPTION, 1}}), S_OK);
  ASSERT_EQ(map_.AddCommand(key_.get(), 127, 33, {}), S_OK);
  ASSERT_EQ(map_.AddCommand(key_.get(), 127, 34, {}, &later), S_OK);
  ASSERT_EQ(map_.AddCommand(key_.get(), 64, 35, {{4, 0}}), S_OK);  // no state 4: never holds
  ASSERT_NE(later, nullptr);
  EXPECT_EQ(map_.AddCondition(later, STATE_SHIFT, 1), S_OK);
  EXPECT_EQ(map_.AddCondition(nullptr, STATE_SHIFT, 1), E_INVALIDARG);
  EXPECT_EQ(map_.AddCommand(nullptr, 127, 1, {}), E_POINTER);
  // Four entries, one listener: a second one would run the command twice for a single press.
  EXPECT_EQ(key_->ListenerCount(), 1u);

  struct Case {
    int32_t option;
    int32_t value;
    HRESULT result;
    std::vector<DWORD> commands;
  };
  // The value must match exactly: 100 lies between the entries for 64 and 127 and runs nothing.
  // The 64 case does find its entry, but that entry's condition cannot hold, so the answer is
  // S_FALSE as well.
  for (const Case& c : {Case{0, 127, S_OK, {33}}, Case{1, 127, S_OK, {26}}, Case{0, 64, S_FALSE, {}},
                        Case{0, 0, S_FALSE, {}}, Case{0, 100, S_FALSE, {}}}) {
    SCOPED_TRACE(testing::Message() << "OPTION " << c.option << ", value " << c.value);
    SetState(STATE_OPTION, c.option);
    host_.ClearLogs();
    EXPECT_EQ(map_.OnInt(key_.get(), c.value), c.result);
    EXPECT_EQ(host_.Commands().Log(), c.commands);
  }
  // A message of no entry, and the key's value on another message.
  EXPECT_EQ(map_.OnInt(other_.get(), 127), S_FALSE);
  EXPECT_EQ(map_.OnInt(nullptr, 127), S_FALSE);

  // Routed as the hardware sends it.
  SetState(STATE_OPTION, 0);
  host_.ClearLogs();
  owner_.Router().OnShortMessage(HardwareInput::Press(16, 27));
  EXPECT_EQ(host_.Commands().Log(), (std::vector<DWORD>{33}));
}

TEST_F(CommandButtonMapTest, HostAnswersArePassedOnUnchanged) {
  const HRESULT kRefused = static_cast<HRESULT>(0x80070005);
  ASSERT_EQ(map_.AddCommand(key_.get(), 127, 33, {}), S_OK);
  // The entry is found but there is no host to run it, which must stay distinct from the S_FALSE
  // of a press that matches nothing.
  EXPECT_EQ(map_.OnInt(key_.get(), 127), E_UNEXPECTED);  // not connected
  Connect();
  host_.Faults().FailCall(HostMethod::DoCommand, kRefused);
  EXPECT_EQ(map_.OnInt(key_.get(), 127), kRefused);
  host_.Faults().ClearFailure(HostMethod::DoCommand);
  EXPECT_EQ(map_.OnInt(key_.get(), 127), S_OK);
}

TEST_F(CommandButtonMapTest, ClearingStopsListeningAndForgetsEveryEntry) {
  Connect();
  ASSERT_EQ(map_.AddCommand(key_.get(), 127, 33, {}), S_OK);
  ASSERT_EQ(map_.AddCommand(other_.get(), 127, 34, {}), S_OK);
  EXPECT_FALSE(map_.IsEmpty());
  map_.Clear();
  EXPECT_TRUE(map_.IsEmpty());
  EXPECT_EQ(key_->ListenerCount(), 0u);
  EXPECT_EQ(other_->ListenerCount(), 0u);
  owner_.Router().OnShortMessage(HardwareInput::Press(16, 27));
  // Calls the map directly, past the router: losing the listener alone would not show that the
  // entries are gone too.
  EXPECT_EQ(map_.OnInt(key_.get(), 127), S_FALSE);
  EXPECT_TRUE(host_.Commands().Log().empty());
}

TEST_F(CommandButtonMapTest, APressAllocatesNothing) {
  TestHost fixed(HostProject::Empty(), HostRefuses::kMidiOut);  // a host that allocates nothing itself
  ASSERT_EQ(GetHub()->Connect(fixed.Unknown()), S_OK);
  ASSERT_EQ(map_.AddCommand(key_.get(), 127, 26, {{STATE_OPTION, 1}}), S_OK);
  // The two entries need opposite OPTION values, so at most one can hold, and reaching this one
  // means the first has been tried and refused.
  ASSERT_EQ(map_.AddCommand(key_.get(), 127, 33, {{STATE_OPTION, 0}, {STATE_SHIFT, 0}}), S_OK);
  owner_.Router().OnShortMessage(HardwareInput::Press(16, 27));  // warms the router up
  // Counting starts only after connecting, adding entries and the first press, so just the
  // repeated presses and releases are measured.
  AllocationCounter counter;
  for (int i = 0; i < 10; ++i) {
    owner_.Router().OnShortMessage(HardwareInput::Press(16, 27));
    owner_.Router().OnShortMessage(HardwareInput::Release(16, 27));
  }
  EXPECT_EQ(counter.Count(), 0u);
  // This host is a local of the test and is gone before the fixture's destructor runs, so the hub
  // has to drop it here.
  GetHub()->Disconnect();
  EXPECT_EQ(fixed.References(), 0);
}

}  // namespace
