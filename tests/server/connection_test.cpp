/*
 * Checks how units and the hub they share take up the host's interfaces and give them back. The
 * tests connect a main unit, an expansion unit or both to a simulated host, then read its
 * reference counts, query counts and logs to see what the module did. Each unit has a MIDI output
 * of its own, while the other interfaces belong to the hub that GetHub() returns, so a Disconnect
 * may drop those just when no other unit is still connected. Interfaces hidden or made to fail on
 * the host cover the error paths.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <thread>
#include <vector>

#include "host/host_access.h"
#include "midi/refresh_listener.h"
#include "sim/hardware_input.h"
#include "sim/sim_host.h"
#include "support/module_objects.h"

namespace {

// Units are locals of the test bodies, so they are released before host_, and host_ goes before
// the FreshContext base.
class Connection : public FreshContext {
 protected:
  SimHost host_{ProjectLayout{}};
};

// Builds 62 bytes: a six-byte head ending in the address, 55 spaces and the closing F7. The second
// line's address, 0x38, is 56, one more than the 55 cells written here.
std::vector<uint8_t> BlankLine(uint8_t address) {
  std::vector<uint8_t> line = {0xF0, 0x7D, 0x00, 0x12, 0x05, address};
  line.insert(line.end(), 55, 0x20);
  line.push_back(0xF7);
  return line;
}

TEST_F(Connection, DisconnectBlanksTheDisplayWithFourMessages) {
  // Each unit blanks through its own display.
  for (const CLSID* clsid : {&CLSID_ControlSurface, &CLSID_ControlSurfaceBank}) {
    ComPtr<IControlSurface> unit = CreateSurface(*clsid);
    ASSERT_EQ(unit->Connect(host_.Unknown(), nullptr), S_OK);
    // Drops what Connect sent, so that the logs below hold the messages of Disconnect alone.
    host_.Surface(unit.Get()).ClearLogs();
    ASSERT_EQ(unit->Disconnect(), S_OK);

    const std::vector<std::vector<uint8_t>> expected = {
        {0xF0, 0x7D, 0x00, 0x12, 0x16, 0xF7},
        {0xF0, 0x7D, 0x00, 0x12, 0x17, 0xF7},
        BlankLine(0x00),
        BlankLine(0x38),
    };
    // Compares the whole log, so an extra message or another order fails as well as a missing one.
    EXPECT_EQ(host_.Surface(unit.Get()).LongLog(), expected);
    EXPECT_TRUE(host_.Surface(unit.Get()).ShortLog().empty());
    EXPECT_EQ(host_.Surface(unit.Get()).Line(VirtualSurface::kUpper), std::string(55, ' '));
  }
}

// A unit that never connected has no output to blank; Disconnect must still answer S_OK and leave
// the host without a sender or a reference.
TEST_F(Connection, DisconnectWithoutConnectSendsNothing) {
  ComPtr<IControlSurface> bank = CreateExpansionUnit();
  EXPECT_EQ(bank->Disconnect(), S_OK);
  EXPECT_TRUE(host_.Senders().empty());
  EXPECT_EQ(host_.RefCount(), 0);
}

// The hub queries the interfaces one after another and stops at the first one missing. With the
// mixer hidden, the commands interface gained before it stays available, and the three after it
// are not even asked for.
TEST_F(Connection, HostWithoutMixerKeepsWhatCameBeforeAndQueriesNothingAfter) {
  host_.Faults().HideInterface(HostInterface::Mixer);
  ComPtr<IControlSurface> main = CreateMainUnit();
  EXPECT_EQ(GetHub()->Connect(host_.Unknown()), E_NOINTERFACE);

  ComPtr<IHostCommands> commands;
  EXPECT_EQ(GetHub()->GetCommands(commands.ReleaseAndGetAddressOf()), S_OK);
  // Starts as a non-null junk value, so the nullptr check below proves that a failing GetMixer
  // clears the caller's pointer.
  IHostMixer* mixer = reinterpret_cast<IHostMixer*>(1);
  EXPECT_EQ(GetHub()->GetMixer(&mixer), E_UNEXPECTED);
  EXPECT_EQ(mixer, nullptr);
  IHostTransport* transport = nullptr;
  EXPECT_EQ(GetHub()->GetTransport(&transport), E_UNEXPECTED);
  IHostKeyboard* keyboard = nullptr;
  EXPECT_EQ(GetHub()->GetKeyboard(&keyboard), E_UNEXPECTED);
  IHostRefresh* refresh = nullptr;
  EXPECT_EQ(GetHub()->GetRefresh(&refresh), E_UNEXPECTED);
  for (HostInterface later : {HostInterface::Transport, HostInterface::Keyboard, HostInterface::Refresh})
    EXPECT_EQ(host_.QueryCount(later), 0u);
  // This reference counts on the host too and would spoil the zero expected below.
  commands.Reset();

  // A failed Connect keeps what it had gained, so it takes a Disconnect to give the commands
  // interface back.
  GetHub()->Disconnect();
  EXPECT_EQ(host_.RefCount(), 0);
}

// The output belongs to the unit and the rest to the hub, so a unit's Connect can fail while the
// hub is connected. A caller that gets this failure still owes a Disconnect: RefreshSurface
// answers S_OK until then and S_FALSE afterwards.
TEST_F(Connection, ConnectFailsOnlyWithoutMidiOutputAndStillCountsTheConnection) {
  host_.Faults().HideInterface(HostInterface::MidiOut);
  ComPtr<IControlSurface> main = CreateMainUnit();
  EXPECT_EQ(main->Connect(host_.Unknown(), nullptr), E_NOINTERFACE);
  EXPECT_EQ(main->RefreshSurface(1, 0), S_OK);  // the hub is connected all the same
  EXPECT_EQ(main->Disconnect(), S_OK);
  EXPECT_EQ(main->RefreshSurface(1, 0), S_FALSE);
  EXPECT_EQ(host_.RefCount(), 0);
}

// Two connected units hold one reference to each shared interface between them, not one each.
TEST_F(Connection, SharedInterfacesLastUntilTheLastDisconnect) {
  ComPtr<IControlSurface> main = CreateMainUnit();
  ComPtr<IControlSurface> bank = CreateExpansionUnit();
  ASSERT_EQ(main->Connect(host_.Unknown(), nullptr), S_OK);
  ASSERT_EQ(bank->Connect(host_.Unknown(), nullptr), S_OK);
  EXPECT_EQ(host_.QueryCount(HostInterface::Mixer), 1u);  // queried once for all units

  ASSERT_EQ(main->Disconnect(), S_OK);
  for (HostInterface shared : {HostInterface::Commands, HostInterface::Mixer, HostInterface::Transport,
                               HostInterface::Keyboard, HostInterface::Refresh})
    EXPECT_EQ(host_.RefCount(shared), 1) << static_cast<int>(shared);
  EXPECT_EQ(host_.RefCount(HostInterface::MidiOut), 1);  // the expansion unit's own

  ASSERT_EQ(bank->Disconnect(), S_OK);
  EXPECT_EQ(host_.RefCount(), 0);
  EXPECT_EQ(host_.OverReleases(), 0u);
  ComPtr<IHostMixer> mixer;
  EXPECT_EQ(GetHub()->GetMixer(mixer.ReleaseAndGetAddressOf()), E_UNEXPECTED);

  // A later Connect queries everything again.
  ASSERT_EQ(bank->Connect(host_.Unknown(), nullptr), S_OK);
  // The count runs over the host's whole life: one query for the first pair of connections and one
  // for this Connect.
  EXPECT_EQ(host_.QueryCount(HostInterface::Mixer), 2u);
  bank->Disconnect();
  EXPECT_EQ(host_.RefCount(), 0);
}

// What the other unit's Disconnect may do to a unit that stays connected: nothing.
TEST_F(Connection, OnlyAConnectedObjectsDisconnectCountsDown) {
  // One unit stays connected while the other, with the history given here, gets one Disconnect too
  // many. Counting that call would take the hub's interfaces from the unit that stays.
  struct Case {
    const char* name;
    bool mainStays;  // else the expansion unit stays connected
    // Before the Disconnect under test: the leaving unit's history.
    bool leaverConnected;
    bool leaverDisconnected;
  };
  const Case cases[] = {
      {"expansion unit never connected", true, false, false},
      {"expansion unit disconnected twice", true, true, true},
      {"main unit disconnected twice", false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new host for each case, so that its counts and logs start empty.
    SimHost host(ProjectLayout{16, 2, 1, 2});  // tracks for both units' strips
    ComPtr<IControlSurface> main = CreateMainUnit();
    ComPtr<IControlSurface> bank = CreateExpansionUnit();
    IControlSurface* stays = c.mainStays ? main.Get() : bank.Get();
    IControlSurface* leaves = c.mainStays ? bank.Get() : main.Get();
    ASSERT_EQ(stays->Connect(host.Unknown(), nullptr), S_OK);
    if (c.leaverConnected) {
      ASSERT_EQ(leaves->Connect(host.Unknown(), nullptr), S_OK);
    }
    if (c.leaverDisconnected) {
      ASSERT_EQ(leaves->Disconnect(), S_OK);
    }
    // Forgets the messages of the connections and of an earlier Disconnect; otherwise the empty
    // log expected below would not speak for the call under test.
    host.ClearLogs();

    EXPECT_EQ(leaves->Disconnect(), S_OK);
    EXPECT_TRUE(host.Surface(leaves).LongLog().empty());  // nothing to blank without an output
    for (HostInterface shared : {HostInterface::Commands, HostInterface::Mixer, HostInterface::Transport,
                                 HostInterface::Keyboard, HostInterface::Refresh})
      EXPECT_EQ(host.RefCount(shared), 1) << static_cast<int>(shared);
    // The main unit is asked even in the case where it is the one that left: the answer follows
    // the hub's connection, not the unit's own.
    EXPECT_EQ(main->RefreshSurface(1, 0), S_OK);
    // A touch and a move on the remaining unit must reach the mixer as exactly one parameter
    // change, which shows that its path to the host still works.
    stays->MidiInShortMsg(HardwareInput::FaderTouch(2, true));
    for (DWORD message : HardwareInput::FaderMove(2, 8192)) stays->MidiInShortMsg(message);
    EXPECT_EQ(host.Mixer().SetParamLog().size(), 1u);

    // The last connected one still releases everything.
    EXPECT_EQ(stays->Disconnect(), S_OK);
    EXPECT_EQ(host.RefCount(), 0);
    EXPECT_EQ(main->RefreshSurface(1, 0), S_FALSE);
  }
}

// The hub counts connected units, not Connect calls, so a second Connect of the same unit needs no
// second Disconnect.
TEST_F(Connection, ConnectingTwiceIsOneConnectionAndReleasingCountsDown) {
  ComPtr<IControlSurface> main = CreateMainUnit();
  ComPtr<IControlSurface> bank = CreateExpansionUnit();
  ASSERT_EQ(main->Connect(host_.Unknown(), nullptr), S_OK);
  ASSERT_EQ(main->Connect(host_.Unknown(), nullptr), S_OK);
  ASSERT_EQ(main->Disconnect(), S_OK);
  EXPECT_EQ(host_.RefCount(), 0);

  // A unit released while connected leaves no connection behind it.
  ASSERT_EQ(main->Connect(host_.Unknown(), nullptr), S_OK);
  ASSERT_EQ(bank->Connect(host_.Unknown(), nullptr), S_OK);
  // Released without a Disconnect. If its connection stayed counted, the main unit's Disconnect
  // would not be the last one, and the host would keep references.
  bank.Reset();
  ASSERT_EQ(main->Disconnect(), S_OK);
  EXPECT_EQ(host_.RefCount(), 0);
  EXPECT_EQ(main->RefreshSurface(1, 0), S_FALSE);
}

// What controls see of the connection: the hub as their HostAccess hands out the host's own
// interfaces while any unit is connected, and nothing before or after.
TEST_F(Connection, ControlsReachTheHostOnlyWhileConnected) {
  HostAccess& host = *GetHub();
  // Reports which interfaces the hub hands out at this moment. The values returned are temporaries
  // that end with the return statement, so probing leaves no reference behind.
  auto held = [&host] {
    return std::vector<bool>{static_cast<bool>(host.Mixer()), static_cast<bool>(host.Transport()),
                             static_cast<bool>(host.Commands()), static_cast<bool>(host.Keyboard()),
                             static_cast<bool>(host.Refresh())};
  };
  const std::vector<bool> none(5, false);
  const std::vector<bool> all(5, true);
  EXPECT_EQ(held(), none);

  ComPtr<IControlSurface> main = CreateMainUnit();
  ComPtr<IControlSurface> bank = CreateExpansionUnit();
  ASSERT_EQ(main->Connect(host_.Unknown(), nullptr), S_OK);
  ASSERT_EQ(bank->Connect(host_.Unknown(), nullptr), S_OK);
  EXPECT_EQ(held(), all);
  ComPtr<IHostMixer> queried;
  ASSERT_EQ(QueryTo(host_.Unknown(), IID_IHostMixer, &queried), S_OK);
  // The same pointer as a direct query gives, so controls talk to the host's own object and not to
  // a wrapper.
  EXPECT_EQ(host.Mixer().Get(), queried.Get());
  queried.Reset();

  ASSERT_EQ(main->Disconnect(), S_OK);
  EXPECT_EQ(held(), all);
  {
    // A reference handed out stays good through the last Disconnect.
    ComPtr<IHostMixer> kept = host.Mixer();
    ASSERT_EQ(bank->Disconnect(), S_OK);
    EXPECT_EQ(held(), none);
    DWORD count = 0;
    EXPECT_EQ(kept->GetStripCount(0, &count), S_OK);
  }
  // The block above has ended, and with it the kept reference, the one that outlived the hub's
  // own.
  EXPECT_EQ(host_.RefCount(), 0);
  EXPECT_EQ(host_.OverReleases(), 0u);
  EXPECT_EQ(NoHost().Mixer().Get(), nullptr);
}

// Counts the refreshes that reach it. The tests make no call to register it: constructing it with
// mask 1 and the test's refresh set is enough.
class CountingListener : public CRefreshListener {
 public:
  CountingListener() : CRefreshListener(1, TestRefreshSet()) {}
  HRESULT Refresh(DWORD, DWORD) override {
    ++refreshes;
    return S_OK;
  }
  int refreshes = 0;
};

// Both units answer S_OK once connected, but just the main unit's call runs the listeners. If the
// expansion unit's call did so too, a host refreshing both would run each listener twice per
// cycle.
TEST_F(Connection, OnlyTheFirstUnitDrivesTheSharedRefresh) {
  CountingListener listener;
  ComPtr<IControlSurface> main = CreateMainUnit();
  ComPtr<IControlSurface> bank = CreateExpansionUnit();
  EXPECT_EQ(bank->RefreshSurface(1, 0), S_FALSE);
  EXPECT_EQ(main->RefreshSurface(1, 0), S_FALSE);
  EXPECT_EQ(listener.refreshes, 0);
  ASSERT_EQ(main->Connect(host_.Unknown(), nullptr), S_OK);
  ASSERT_EQ(bank->Connect(host_.Unknown(), nullptr), S_OK);
  EXPECT_EQ(bank->RefreshSurface(1, 0), S_OK);
  EXPECT_EQ(listener.refreshes, 0);
  EXPECT_EQ(main->RefreshSurface(1, 0), S_OK);
  EXPECT_EQ(listener.refreshes, 1);
  EXPECT_EQ(main->RefreshSurface(2, 0), S_OK);  // mask 1 does not answer flags 2
  EXPECT_EQ(listener.refreshes, 1);
  main->Disconnect();
  bank->Disconnect();
  EXPECT_EQ(bank->RefreshSurface(1, 0), S_FALSE);
}

TEST_F(Connection, NullHostObjectIsRefused) {
  ComPtr<IControlSurface> main = CreateMainUnit();
  EXPECT_EQ(main->Connect(nullptr, nullptr), E_POINTER);
  EXPECT_EQ(main->Disconnect(), S_OK);
}

// The main unit never connects here, so the request for a full refresh has to go out over the
// connection the expansion unit opened.
TEST_F(Connection, ReleasingTheMainUnitRenumbersAndAsksForAFullRefresh) {
  ComPtr<IControlSurface> main = CreateMainUnit();
  ComPtr<IControlSurface> bank = CreateExpansionUnit();
  ASSERT_EQ(bank->Connect(host_.Unknown(), nullptr), S_OK);
  const uint32_t before = host_.Refresh().FullRefreshCount();
  main.Reset();
  EXPECT_EQ(UnitOffsetOf(bank), 0u);
  EXPECT_EQ(host_.Refresh().FullRefreshCount(), before + 1);
  bank->Disconnect();
  EXPECT_EQ(host_.RefCount(), 0);
}

TEST_F(Connection, HostOperationsPassTheHostsAnswersOn) {
  ComPtr<IControlSurface> main = CreateMainUnit();
  // Without a connection the operations answer E_UNEXPECTED, while the flag query, which returns
  // no HRESULT, answers 0.
  EXPECT_EQ(GetHub()->DoCommand(3), E_UNEXPECTED);
  EXPECT_EQ(GetHub()->SendKey(13, 3), E_UNEXPECTED);
  EXPECT_EQ(GetHub()->ClearParamOnAllTracks(2), E_UNEXPECTED);
  EXPECT_EQ(GetHub()->IsTrackFlagSet(0, 0), 0);
  ASSERT_EQ(main->Connect(host_.Unknown(), nullptr), S_OK);

  EXPECT_EQ(GetHub()->SendKey(13, 3), S_OK);
  ASSERT_FALSE(host_.Keyboard().Log().empty());
  host_.Faults().FailCall(HostMethod::DoCommand, E_FAIL);
  EXPECT_EQ(GetHub()->DoCommand(3), E_FAIL);

  // The third value, 2, is the parameter cleared below. Clearing it makes one SetParam call for
  // each of the eight tracks, the 8 counted further down.
  const ParamKey mute1{0, 1, 2, 0};
  host_.Mixer().SetParamValue(mute1, 1.0f);
  EXPECT_EQ(GetHub()->ClearParamOnAllTracks(2), S_OK);
  EXPECT_EQ(host_.Mixer().Param(mute1), 0.0f);

  host_.Faults().ForceStripCount(0, 0xFFFFFFFF);  // a host's -1 must not run a loop for ever
  // Lets five calls through and fails the sixth. The loop must end there, which makes 8 + 6 = 14
  // calls in all, though the host claims 0xFFFFFFFF strips.
  host_.Faults().FailCall(HostMethod::SetParam, E_FAIL, 5);
  EXPECT_EQ(GetHub()->ClearParamOnAllTracks(3), E_FAIL);
  EXPECT_EQ(host_.CallCount(HostMethod::SetParam), 8u + 6u);  // the earlier 8, then 5 and the failing one

  const ParamKey flag0{0, 0, 13, 0};
  // A flag counts as set strictly above 0.5: 1.0 gives 1 and 0.5 gives 0. NaN compares false with
  // everything, so it gives 0 as well.
  for (float value : {1.0f, 0.5f, std::numeric_limits<float>::quiet_NaN()}) {
    host_.Faults().ForceParam(flag0, value);
    EXPECT_EQ(GetHub()->IsTrackFlagSet(0, 0), value > 0.5f ? 1 : 0) << value;
  }
  EXPECT_EQ(GetHub()->IsTrackFlagSet(4, 0), 0);
  main->Disconnect();
  EXPECT_EQ(host_.RefCount(), 0);
}

}  // namespace

namespace {

// One thread keeps asking for the mixer and using it while the other connects and disconnects 200
// times. The hub must take the caller's reference before its own can go; otherwise GetStripCount
// would run on a released interface or the host would count a release too many.
TEST_F(Connection, GettersNeverHandOutAnInterfaceBeingReleased) {
  ComPtr<IControlSurface> main = CreateMainUnit();
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    while (!stop.load()) {
      ComPtr<IHostMixer> mixer;
      // Failure is normal here, whenever the request falls between two connections.
      if (SUCCEEDED(GetHub()->GetMixer(mixer.ReleaseAndGetAddressOf()))) {
        DWORD count = 0;
        mixer->GetStripCount(0, &count);
      }
    }
  });
  for (int i = 0; i < 200; ++i) {
    main->Connect(host_.Unknown(), nullptr);
    main->Disconnect();
  }
  stop = true;
  // The reader may still hold a mixer reference, so the counts mean something only after it has
  // ended.
  reader.join();
  EXPECT_EQ(host_.RefCount(), 0);
  EXPECT_EQ(host_.OverReleases(), 0u);
}

}  // namespace
