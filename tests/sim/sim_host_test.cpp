/*
 * Checks the simulated host as a COM object: which interfaces it answers, how it counts
 * references, and how it sorts MIDI output by sender. Most tests take pointers through QueryHost
 * and then read the counters on SimHost. Since those pointers hold references, a test that expects
 * a count of 0 must have dropped them first, by Reset or by leaving a scope.
 */
#include "sim/sim_host.h"

#include <gtest/gtest.h>

#include "host_query.h"

namespace {

struct InterfaceCase {
  const IID* iid;
  HostInterface which;
};

// Every interface the loops below go through. One that is missing here is tested neither for
// identity nor for hiding.
const InterfaceCase kInterfaces[] = {
    {&IID_IHostMidiOut, HostInterface::MidiOut},     {&IID_IHostCommands, HostInterface::Commands},
    {&IID_IHostKeyboard, HostInterface::Keyboard},   {&IID_IHostMixer, HostInterface::Mixer},
    {&IID_IHostTransport, HostInterface::Transport}, {&IID_IHostRefresh, HostInterface::Refresh},
};

TEST(SimHostObject, EveryInterfaceSharesOneIdentity) {
  SimHost host;
  for (const InterfaceCase& entry : kInterfaces) {
    SCOPED_TRACE(HostInterfaceName(entry.which));
    // The pointer is typed as IUnknown but was asked for by the entry's own id, so it is that
    // interface's pointer and need not equal host.Unknown().
    ComPtr<IUnknown> facet = QueryHost<IUnknown>(host, *entry.iid);
    ASSERT_TRUE(facet);
    ComPtr<IUnknown> identity;
    // COM requires that a query for IUnknown gives the same pointer from any interface of an
    // object, as callers compare these to tell objects apart.
    ASSERT_EQ(QueryTo(facet.Get(), IID_IUnknown, &identity), S_OK);
    EXPECT_EQ(identity.Get(), host.Unknown());
    // Any facet reaches any other.
    ComPtr<IHostMixer> mixer;
    EXPECT_EQ(QueryTo(facet.Get(), IID_IHostMixer, &mixer), S_OK);
  }
  EXPECT_EQ(host.RefCount(), 0);
}

TEST(SimHostObject, UnknownInterfaceIsRefused) {
  SimHost host;
  // Starts as a non-null value, so the check below proves that a refused query clears the pointer.
  void* object = reinterpret_cast<void*>(1);
  EXPECT_EQ(host.Unknown()->QueryInterface(IID_IStream, &object), E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(host.Unknown()->QueryInterface(IID_IHostMixer, nullptr), E_POINTER);
  EXPECT_EQ(host.RefCount(), 0);
}

TEST(SimHostObject, CountsReferencesInTotalAndPerInterface) {
  SimHost host;
  ComPtr<IHostMixer> mixer = QueryHost<IHostMixer>(host, IID_IHostMixer);
  // Copying a ComPtr adds a reference without a query, which is why the mixer shows 2 references
  // but a query count of 1.
  ComPtr<IHostMixer> second = mixer;
  ComPtr<IHostRefresh> refresh = QueryHost<IHostRefresh>(host, IID_IHostRefresh);
  EXPECT_EQ(host.RefCount(), 3);
  EXPECT_EQ(host.RefCount(HostInterface::Mixer), 2);
  EXPECT_EQ(host.RefCount(HostInterface::Refresh), 1);
  EXPECT_EQ(host.RefCount(HostInterface::Transport), 0);
  EXPECT_EQ(host.QueryCount(HostInterface::Mixer), 1u);
  second.Reset();
  mixer.Reset();
  refresh.Reset();
  EXPECT_EQ(host.RefCount(), 0);
  EXPECT_EQ(host.OverReleases(), 0u);
}

TEST(SimHostObject, ReleaseWithoutReferenceIsCountedNotApplied) {
  SimHost host;
  host.Unknown()->AddRef();
  host.Unknown()->Release();
  // The count is already 0 here. It stays there instead of going negative, and the extra release
  // is counted apart.
  host.Unknown()->Release();
  EXPECT_EQ(host.RefCount(), 0);
  EXPECT_EQ(host.OverReleases(), 1u);
}

TEST(SimHostObject, HiddenInterfaceIsMissingUntilShownAgain) {
  for (const InterfaceCase& entry : kInterfaces) {
    SCOPED_TRACE(HostInterfaceName(entry.which));
    // A fresh host for each entry, so one hidden interface does not carry over to the next round.
    SimHost host;
    host.Faults().HideInterface(entry.which);
    EXPECT_FALSE(QueryHost<IUnknown>(host, *entry.iid));
    for (const InterfaceCase& other : kInterfaces) {
      if (other.which != entry.which) {
        EXPECT_TRUE(QueryHost<IUnknown>(host, *other.iid));
      }
    }
    host.Faults().ShowInterface(entry.which);
    EXPECT_TRUE(QueryHost<IUnknown>(host, *entry.iid));
    EXPECT_EQ(host.RefCount(), 0);
  }
}

TEST(SimHostObject, MidiOutputGoesToTheSendersSurface) {
  SimHost host;
  ComPtr<IHostMidiOut> out = QueryHost<IHostMidiOut>(host, IID_IHostMidiOut);
  int unitA = 0;
  int unitB = 0;
  // The address of an int stands in for a unit. This works only while the host uses the sender as
  // a key and makes no call through it.
  auto* a = reinterpret_cast<IUnknown*>(&unitA);
  auto* b = reinterpret_cast<IUnknown*>(&unitB);
  const BYTE led[] = {0xF0, 0x7D, 0x00, 0x12, 0x02, 0x03, 0x7F, 0xF7};
  EXPECT_EQ(out->MidiOutLongMsg(b, sizeof led, led), S_OK);
  EXPECT_EQ(out->MidiOutShortMsg(a, 0x0A45BF), S_OK);
  EXPECT_EQ(host.Surface(b).Led(Leds::Mute(3)), 127);
  EXPECT_EQ(host.Surface(a).Led(Leds::Mute(3)), VirtualSurface::kNeverSent);
  EXPECT_EQ(host.Surface(a).ShortLog(), std::vector<DWORD>{0x0A45BF});
  // Senders are listed in the order of their first message, and b sent first.
  EXPECT_EQ(host.Senders(), (std::vector<IUnknown*>{b, a}));
  EXPECT_EQ(out->MidiOutLongMsg(a, 8, nullptr), E_POINTER);
  EXPECT_NE(host.Render().find("unit 2"), std::string::npos);
}

TEST(SimHostObject, ClearLogsKeepsState) {
  SimHost host;
  ComPtr<IHostMixer> mixer = QueryHost<IHostMixer>(host, IID_IHostMixer);
  ComPtr<IHostRefresh> refresh = QueryHost<IHostRefresh>(host, IID_IHostRefresh);
  ComPtr<IHostMidiOut> out = QueryHost<IHostMidiOut>(host, IID_IHostMidiOut);
  const BYTE lamp[] = {0xF0, 0x7D, 0x00, 0x12, 0x01, 0x16, 0x7F, 0xF7};
  // A null sender has a surface of its own, which the checks below look up with the same null
  // pointer.
  out->MidiOutLongMsg(nullptr, sizeof lamp, lamp);
  mixer->SetParam(0, 0, ParamType::kPan, 0, 0.25f, 2);
  refresh->RequestRefresh(42);
  host.ClearLogs();
  EXPECT_TRUE(host.Mixer().SetParamLog().empty());
  EXPECT_TRUE(host.Refresh().RequestLog().empty());
  EXPECT_EQ(host.Surface(static_cast<IUnknown*>(nullptr)).MessageCount(), 0u);
  EXPECT_EQ(host.Mixer().Param({0, 0, ParamType::kPan, 0}), 0.25f);
  EXPECT_EQ(host.Refresh().Pending(), std::vector<DWORD>{42}) << "a request stays until answered";
  EXPECT_TRUE(host.Surface(static_cast<IUnknown*>(nullptr)).Lit(Leds::TransportLamp(Lamp::Play)));
}

}  // namespace
