// The transport on every thread at once: shuttle keys, jog and play on the MIDI input thread, the
// system's timer repeating, the host refreshing the lamps, and the unit released while a repeat
// runs. Meant for the thread sanitizer; elsewhere it shows that nothing deadlocks.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "sim/hardware_input.h"
#include "sim/sim_host.h"
#include "support/module_objects.h"
#include "transport/transport_section.h"

namespace {

using HardwareInput::ControlChange;

class TransportThreads : public FreshContext {
 protected:
  SimHost host_{{16, 0, 1, 2}};
};

TEST_F(TransportThreads, KeysTicksAndRefreshesRunTogetherAndReleasingTheUnitStopsTheRepeat) {
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    ComPtr<IControlSurface> unit = CreateMainUnit();
    ASSERT_EQ(unit->Connect(host_.Unknown(), nullptr), S_OK);
    host_.Transport().SetPosition({200, 1, 0});
    RefreshPump pump(host_);
    pump.Start({unit.Get()}, std::chrono::milliseconds(1));
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(150);
    for (int i = 0; std::chrono::steady_clock::now() < until; ++i) {
      const int shuttle = i % 2 ? 19 : 20;
      unit->MidiInShortMsg(ControlChange(16, shuttle, 127));
      std::this_thread::sleep_for(std::chrono::milliseconds(i % 5 == 0 ? 25 : 1));
      unit->MidiInShortMsg(ControlChange(16, 96, i % 3 ? 1 : 65));
      if (i % 7 == 0) unit->MidiInShortMsg(ControlChange(16, 22, 127));
      if (i % 3 == 0) unit->MidiInShortMsg(ControlChange(16, shuttle, 0));
    }
    // The last shuttle key stays held: the unit goes while its repeat runs.
    unit->MidiInShortMsg(ControlChange(16, 19, 127));
    std::this_thread::sleep_for(std::chrono::milliseconds(round * 10));
    pump.Stop();
    unit->Disconnect();
    unit.Reset();
    EXPECT_FALSE(GetHub()->Timer().IsRegistered(&GetHub()->TransportSection()));
    EXPECT_FALSE(GetHub()->Timer().IsRunning());
    const size_t sets = host_.Transport().SetTimeLog().size();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(host_.Transport().SetTimeLog().size(), sets);
    host_.ClearLogs();
  }
}

}  // namespace
