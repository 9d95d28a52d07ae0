// The simulator driving the module's surface objects through their COM interfaces only.
#include <gtest/gtest.h>

#include "host_query.h"
#include "platform/com_object.h"
#include "server/control_surface.h"
#include "server/control_surface_bank.h"
#include "support/test_context.h"

namespace {

// Creates a T and returns its IControlSurface. A failure here is recorded but does not end the
// test, so callers check the pointer with ASSERT_TRUE before they use it.
template <typename T>
ComPtr<IControlSurface> CreateUnit() {
  ComPtr<IControlSurface> unit;
  EXPECT_EQ(ComObject<T>::Create(IID_IControlSurface, unit.ReleaseAndGetAddressOfVoid(), CurrentTestContext()), S_OK);
  return unit;
}

// The context and the host are declared before the unit, so both outlive it.
TEST(SimConnect, DisconnectBlanksTheDisplayAndReleasesEveryHostReference) {
  ScopedTestContext context;
  SimHost host;
  {
    // The inner scope releases the unit before the counts are read, so a reference it drops only
    // on destruction is not taken for a leak.
    ComPtr<IControlSurface> unit = CreateUnit<CControlSurface>();
    ASSERT_TRUE(unit);
    ASSERT_EQ(unit->Connect(host.Unknown(), nullptr), S_OK);
    EXPECT_GT(host.RefCount(), 0);
    EXPECT_EQ(unit->Disconnect(), S_OK);
    const VirtualSurface& surface = host.Surface(unit.Get());
    const std::vector<uint8_t> commands = surface.Commands();
    // Keeps end() - 2 below inside the vector.
    ASSERT_GE(commands.size(), 2u);
    EXPECT_EQ(std::vector<uint8_t>(commands.end() - 2, commands.end()), (std::vector<uint8_t>{0x16, 0x17}));
    EXPECT_EQ(surface.Line(VirtualSurface::kUpper), std::string(55, ' '));
    EXPECT_EQ(surface.Line(VirtualSurface::kLower), std::string(55, ' '));
    EXPECT_TRUE(surface.Malformed().empty()) << surface.RenderLog();
  }
  EXPECT_EQ(host.RefCount(), 0) << "outstanding: mixer " << host.RefCount(HostInterface::Mixer) << ", midi out "
                                << host.RefCount(HostInterface::MidiOut);
  EXPECT_EQ(host.OverReleases(), 0u);
}

TEST(SimConnect, UnitWithoutMidiOutputFailsToConnectAndHoldsNothingAfterDisconnect) {
  ScopedTestContext context;
  SimHost host;
  // Has to come before Connect, which looks for the interface. Disconnect is still expected to
  // succeed after the failed Connect, and no MIDI message may have been sent.
  host.Faults().HideInterface(HostInterface::MidiOut);
  {
    ComPtr<IControlSurface> unit = CreateUnit<CControlSurfaceBank>();
    ASSERT_TRUE(unit);
    EXPECT_EQ(unit->Connect(host.Unknown(), nullptr), E_NOINTERFACE);
    EXPECT_EQ(unit->Disconnect(), S_OK);
    EXPECT_EQ(host.Surface(unit.Get()).MessageCount(), 0u);
  }
  EXPECT_EQ(host.RefCount(), 0);
}

}  // namespace
