/*
 * Checks how transport state codes become lamp messages and how the transport section guards its
 * bindings. A code passed to the lamps ends up as 8-byte messages recorded by the fake owner,
 * which the fixture turns into address and value pairs. Lamps must be attached to the section
 * before they can reach the hardware, and the section accepts one attached set at a time. The last
 * test works on the section directly, binding keys to messages and watching which messages it
 * still listens to.
 */
#include "sections/transport_lamps.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "host/host_access.h"
#include "midi/midi_message.h"
#include "midi/tick_timer.h"
#include "platform/multimedia_timer.h"
#include "support/fake_midi_owner.h"
#include "support/test_context.h"
#include "transport/transport_section.h"

namespace {

// The section is built from the timer, the owner and the registry, so it is declared after them
// and destroyed before them.
class TransportLamps : public testing::Test {
 protected:
  ScopedTestContext context_;
  FakeMidiOwner owner_;
  CTickTimer timer_{std::make_unique<ManualTimer>()};
  CTransportSection section_{timer_, owner_.Refreshes(), TestRegistry()};

  // (lamp address, value) of every lamp message sent since the last call.
  std::vector<std::pair<int, int>> Sent() {
    std::vector<std::pair<int, int>> sent;
    for (const auto& bytes : owner_.Longs()) {
      // A lamp message is 8 bytes long, with the address at index 5 and the value at index 6.
      // Another length fails the test and is left out instead of being read past its end.
      EXPECT_EQ(bytes.size(), 8u);
      if (bytes.size() == 8) sent.emplace_back(bytes[5], bytes[6]);
    }
    // Emptying the log makes the next call return later messages only, which the case table relies
    // on.
    owner_.Clear();
    return sent;
  }
};

TEST_F(TransportLamps, EachCodeLightsItsLampsAndOnlyChangedLampsAreSent) {
  CTransportLamps lamps(&owner_, section_);
  ASSERT_EQ(lamps.AttachToTransport(), S_OK);
  using Sends = std::vector<std::pair<int, int>>;
  struct Case {
    int32_t code;
    Sends sent;
  };
  // Play, stop, rewind, fast forward, record is the order of sending.
  const Case cases[] = {
      {1, {{0x16, 0}, {0x15, 127}, {0x13, 0}, {0x14, 0}, {0x17, 0}}},
      {2, {{0x16, 127}, {0x15, 0}}},
      {4, {{0x17, 127}}},
      {3, {}},
      {1, {{0x16, 0}, {0x15, 127}, {0x17, 0}}},
      {6, {{0x15, 0}, {0x13, 127}}},
      {5, {{0x13, 0}, {0x14, 127}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(lamps.ShowTransportState(c.code), S_OK);
    EXPECT_EQ(Sent(), c.sent);
  }
  // Unknown codes are refused and leave the lamps as they were.
  for (int32_t bad : {0, 7, -1}) {
    EXPECT_EQ(lamps.ShowTransportState(bad), E_UNEXPECTED);
    EXPECT_TRUE(Sent().empty());
  }
  // Code 5 is already showing, so without the reset nothing would be sent; forgetting the sent
  // values makes all five go out again.
  lamps.ResetOutput();
  lamps.ShowTransportState(5);
  EXPECT_EQ(Sent().size(), 5u);
}

TEST_F(TransportLamps, OneIndicatorAtATimeAndAnUnattachedOneLeavesTheAttachedOneInPlace) {
  CTransportLamps first(&owner_, section_);
  ASSERT_EQ(first.AttachToTransport(), S_OK);
  // Attaching the same lamps again succeeds, unlike attaching a second set.
  EXPECT_EQ(first.AttachToTransport(), S_OK);
  {
    CTransportLamps second(&owner_, section_);
    EXPECT_EQ(second.AttachToTransport(), E_UNEXPECTED);
    // Not addressed: whatever it is asked to show goes nowhere near the lamps.
    second.ShowTransportState(2);
    for (const auto& bytes : owner_.Longs()) EXPECT_NE(bytes.size(), 8u);
    owner_.Clear();
  }
  // The first lamps are still the ones attached.
  CTransportLamps third(&owner_, section_);
  // The refusal shows that destroying the unattached second set did not free the place held by the
  // first.
  EXPECT_EQ(third.AttachToTransport(), E_UNEXPECTED);
}

TEST_F(TransportLamps, LampsThatGoDetachThemselves) {
  {
    CTransportLamps lamps(&owner_, section_);
    ASSERT_EQ(lamps.AttachToTransport(), S_OK);
  }
  // Attaching succeeds only if the destroyed lamps gave up their place in the section.
  CTransportLamps next(&owner_, section_);
  EXPECT_EQ(next.AttachToTransport(), S_OK);
}

TEST(TransportSectionBindings, ARepeatKeyAlreadyBoundIsRefusedAndBindingsClearCompletely) {
  ScopedTestContext context;
  FakeMidiOwner owner;
  CTickTimer timer(std::make_unique<ManualTimer>());
  CTransportSection section(timer, owner.Refreshes(), TestRegistry());
  CMidiMessage rewind(&owner);
  CMidiMessage play(&owner);
  const HostTimeRecord step = MakeMeasureStep(1, 0, 0);
  EXPECT_EQ(section.AddRepeatKey(8, step, true, 40, &rewind, 127, &rewind, 0), S_OK);
  // A repeat key has a press and a release message, and a message already in use is refused in
  // either role: here rewind as the press, below as the release.
  EXPECT_EQ(section.AddRepeatKey(8, step, false, 40, &rewind, 127, &play, 0), E_INVALIDARG);
  EXPECT_EQ(section.AddRepeatKey(8, step, false, 40, &play, 127, &rewind, 0), E_INVALIDARG);
  EXPECT_EQ(section.BindKey(0, &play, 127), E_INVALIDARG);
  EXPECT_EQ(section.BindKey(19, &play, 127), E_INVALIDARG);
  EXPECT_EQ(section.BindJog(3, &play, 63), E_INVALIDARG);
  // Slots 1 and 2 share one message and differ in the value, 127 against 0, so the section must
  // keep listening until neither slot uses it.
  EXPECT_EQ(section.BindKey(1, &play, 127), S_OK);
  EXPECT_EQ(section.BindKey(2, &play, 0), S_OK);
  EXPECT_TRUE(play.HasListener(&section));

  // Binding slot 2 elsewhere keeps slot 1 on the message they shared.
  CMidiMessage stop(&owner);
  EXPECT_EQ(section.BindKey(2, &stop, 127), S_OK);
  EXPECT_TRUE(play.HasListener(&section));
  // Now no slot uses the play message, and the section has to stop listening to it.
  EXPECT_EQ(section.BindKey(1, &stop, 0), S_OK);
  EXPECT_FALSE(play.HasListener(&section));

  section.ClearBindings();
  EXPECT_FALSE(section.HasBindings());
  EXPECT_FALSE(rewind.HasListener(&section));
  EXPECT_FALSE(stop.HasListener(&section));
  // Whatever is pressed now matches nothing and starts nothing.
  EXPECT_EQ(section.OnInt(&rewind, 127), E_UNEXPECTED);
  // The rewind press that started a repeat key before the clearing must not leave the section
  // registered with the timer.
  EXPECT_FALSE(timer.IsRegistered(&section));
}

}  // namespace
