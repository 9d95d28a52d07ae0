// Both units as a host sees them: created through the class factories, connected to the
// simulated host, played through MidiInShortMsg and refreshed through RefreshSurface.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "display/strip_display.h"
#include "params/state_ids.h"
#include "params/surface_state.h"
#include "sim/hardware_input.h"
#include "sim/sim_host.h"
#include "support/module_objects.h"

namespace {

using HardwareInput::ControlChange;
using HardwareInput::Press;
using HardwareInput::Release;

// The welcome stays up for kWelcomeRefreshes cycles, and the one after them is the first to show
// the strips' own text.
constexpr int kSettle = CStripDisplay::kWelcomeRefreshes + 1;

// Holds both units and their host. The units are created here but not connected, so each test
// calls Connect itself and can first change the project or replace the units.
class UnitsEndToEnd : public FreshContext {
 protected:
  // The first layout number is the track count: 24 tracks leave 8 beyond the 16 strips of the two
  // units, which gives the bank keys room to move.
  explicit UnitsEndToEnd(ProjectLayout layout = {24, 0, 2, 4}) : host_(layout) {}
  // A failed ASSERT returns only from this helper, so the calling test would still run on.
  void Connect() {
    ASSERT_EQ(main_->Connect(host_.Unknown(), nullptr), S_OK);
    ASSERT_EQ(bank_->Connect(host_.Unknown(), nullptr), S_OK);
  }
  // The units are released by hand because members outlive the destructor body, and the reference
  // count is only meaningful once both are gone. A test that resets main_ or bank_ must put new
  // units back, since both are dereferenced here.
  ~UnitsEndToEnd() override {
    main_->Disconnect();
    bank_->Disconnect();
    main_.Reset();
    bank_.Reset();
    EXPECT_EQ(host_.RefCount(), 0);
  }
  void Refresh(int cycles = 1) { RefreshPump(host_).Run({main_.Get(), bank_.Get()}, cycles); }
  // Presses and releases at once, always on the main unit. A modifier that must stay down while
  // another key is used needs separate Press and Release messages instead.
  void Key(int channel, int controller) {
    main_->MidiInShortMsg(Press(channel, controller));
    main_->MidiInShortMsg(Release(channel, controller));
  }
  // A fader position takes two short messages, which must arrive in the order the helper gives
  // them.
  void Play(IControlSurface* unit, const std::array<DWORD, 2>& messages) {
    for (DWORD message : messages) unit->MidiInShortMsg(message);
  }
  // The last SetParam the host saw.
  SetParamCall LastSet() {
    // With nothing logged this returns a default call, because back() on an empty log would be
    // undefined.
    const auto log = host_.Mixer().SetParamLog();
    return log.empty() ? SetParamCall{} : log.back();
  }
  // Needs a living hub and a known id, as neither pointer is checked.
  int32_t State(int32_t id) { return GetHub()->FindState(id)->GetValue(); }

  SimHost host_;
  ComPtr<IControlSurface> main_ = CreateMainUnit();
  ComPtr<IControlSurface> bank_ = CreateExpansionUnit();
};

TEST_F(UnitsEndToEnd, FadersOfBothUnitsReachTheirHostTracks) {
  Connect();
  Refresh(kSettle);
  struct Case {
    IControlSurface* unit;
    int cell;
    DWORD track;
  };
  // The expansion unit continues where the main unit ends: its cell 0 is track 8 and its cell 7 is
  // track 15.
  for (const Case& c :
       {Case{main_.Get(), 0, 0}, Case{main_.Get(), 5, 5}, Case{bank_.Get(), 0, 8}, Case{bank_.Get(), 7, 15}}) {
    SCOPED_TRACE(c.track);
    c.unit->MidiInShortMsg(HardwareInput::FaderTouch(c.cell, true));
    Play(c.unit, HardwareInput::FaderMove(c.cell, 16383));
    c.unit->MidiInShortMsg(HardwareInput::FaderTouch(c.cell, false));
    // Read after the finger has left the fader, so the last call must carry touch mode 0 and the
    // host must no longer regard the parameter as touched.
    const SetParamCall set = LastSet();
    EXPECT_EQ(set.key, (ParamKey{0, c.track, 0, 0}));
    EXPECT_FLOAT_EQ(set.value, 1.0f);
    EXPECT_EQ(set.touchMode, 0u);
    EXPECT_FALSE(host_.Mixer().Touched(ParamKey{0, c.track, 0, 0}));
    Refresh();
    EXPECT_EQ(host_.Surface(c.unit).Fader(c.cell), 16383);
  }
  // An unchanged host value is not sent again.
  host_.Surface(main_.Get()).ClearLogs();
  Refresh(3);
  // The low byte of a short message is its status; masking with 0xF0 drops the channel and leaves
  // 0xB0 for a control change, the kind that carries fader positions.
  for (DWORD message : host_.Surface(main_.Get()).ShortLog()) EXPECT_NE(message & 0xF0, 0xB0u) << std::hex << message;
}

TEST_F(UnitsEndToEnd, ConnectingTwiceSendsWhatConnectingOnceSends) {
  // The bytes from a Connect on, for a unit connected once and one connected a second time, each
  // in a context of its own.
  main_.Reset();
  // The fixture's units must be gone before the lambda renews the context they were created in.
  bank_.Reset();
  auto trafficAfterConnect = [&](bool connectTwice) {
    context_.Renew();
    SimHost host(ProjectLayout{24, 0, 2, 4});
    ComPtr<IControlSurface> unit = CreateMainUnit();
    if (connectTwice) {
      unit->Connect(host.Unknown(), nullptr);
      RefreshPump(host).Run({unit.Get()}, kSettle);
      unit->Disconnect();
      host.Refresh().TakePending();  // a host answers no request of a surface that went away
    }
    // Drops what the optional first connection sent, so both runs are logged from the same point.
    host.Surface(unit.Get()).ClearLogs();
    host.Mixer().ClearLogs();
    unit->Connect(host.Unknown(), nullptr);
    RefreshPump(host).Run({unit.Get()}, kSettle);
    unit->MidiInShortMsg(Press(15, 16));  // flip
    Play(unit.Get(), HardwareInput::FaderMove(2, 4096));
    RefreshPump(host).Run({unit.Get()}, 2);
    auto traffic = std::make_pair(host.Surface(unit.Get()).LongLog(), host.Surface(unit.Get()).ShortLog());
    const size_t sets = host.Mixer().SetParamLog().size();
    unit->Disconnect();
    return std::make_pair(traffic, sets);
  };
  auto once = trafficAfterConnect(false);
  const auto twice = trafficAfterConnect(true);
  // The welcome shows only while the display has never refreshed: a second Connect skips it.
  auto& onceLong = once.first.first;
  // Each of the two welcome lines is one long message with 0x18 at index 4. Both are taken out of
  // the first run, after which the two logs must match byte for byte and in order.
  for (int line = 0; line < 2; ++line) {
    auto welcome =
        std::find_if(onceLong.begin(), onceLong.end(), [](const auto& m) { return m.size() > 4 && m[4] == 0x18; });
    ASSERT_NE(welcome, onceLong.end());
    onceLong.erase(welcome);
  }
  EXPECT_EQ(once.second, 1u);
  EXPECT_EQ(twice.second, once.second);
  EXPECT_EQ(twice.first.second, once.first.second);
  EXPECT_EQ(twice.first.first, once.first.first);
  // The fixture's destructor disconnects both units, so it needs fresh ones in a fresh context,
  // even though these are never connected.
  context_.Renew();
  main_ = CreateMainUnit();
  bank_ = CreateExpansionUnit();
}

TEST_F(UnitsEndToEnd, ModeKeysRebindBothUnitsStrips) {
  Connect();
  Refresh(kSettle);
  // Flip: the faders drive pan while the encoder assignment is 0.
  Key(15, 16);
  Play(bank_.Get(), HardwareInput::FaderMove(1, 0));
  // Cell 1 of the expansion unit is track 8 + 1 = 9, and parameter 1 is its pan. The second flip
  // below gives the faders their volume back.
  EXPECT_EQ(LastSet().key, (ParamKey{0, 9, 1, 0}));
  Key(15, 16);
  // Encoder key 3 is also send key 3: while it is down the knobs take send 3's pan, and they
  // keep it after the release until the next rebinding.
  Key(15, 20);
  EXPECT_EQ(State(STATE_ENCODER_ASSIGN), 3);
  bank_->MidiInShortMsg(HardwareInput::KnobTurn(2, 1));
  // Cell 2 of the expansion unit is track 10, and the last field counts sends from 0, so 2 means
  // send 3.
  EXPECT_EQ(LastSet().key, (ParamKey{0, 10, 22, 2}));
  // Any rebinding then gives the knobs send 3's level.
  Key(15, 16);
  // Two flips cancel out, so the faders end as they were while the knobs have been bound anew.
  Key(15, 16);
  bank_->MidiInShortMsg(HardwareInput::KnobTurn(2, 1));
  EXPECT_EQ(LastSet().key, (ParamKey{0, 10, 21, 2}));
  Refresh();
  EXPECT_EQ(host_.Surface(bank_.Get()).Cell(VirtualSurface::kLower, 2).substr(0, 2), "A3");
}

TEST_F(UnitsEndToEnd, BankKeysMoveBothUnitsByEightOrOne) {
  Connect();
  Key(16, 17);  // bank right
  Refresh(kSettle);
  Play(main_.Get(), HardwareInput::FaderMove(0, 100));
  EXPECT_EQ(LastSet().key.strip, 8u);
  Play(bank_.Get(), HardwareInput::FaderMove(0, 100));
  // With the bank at 8 the main unit shows tracks 8 to 15 and the expansion unit 16 to 23.
  EXPECT_EQ(LastSet().key.strip, 16u);
  EXPECT_EQ(host_.Surface(main_.Get()).Cell(VirtualSurface::kUpper, 0), "Track9");

  main_->MidiInShortMsg(Press(15, 13));  // SHIFT held
  Key(16, 16);                           // bank left by one
  main_->MidiInShortMsg(Release(15, 13));
  Play(main_.Get(), HardwareInput::FaderMove(0, 200));
  EXPECT_EQ(LastSet().key.strip, 7u);

  main_->MidiInShortMsg(Press(16, 26));  // OPTION: buses
  Key(16, 17);
  main_->MidiInShortMsg(Release(16, 26));
  Play(main_.Get(), HardwareInput::FaderMove(3, 300));
  // Strip 3 and not 7 + 3 = 10: the offset of the track bank does not carry over to the buses.
  EXPECT_EQ(LastSet().key, (ParamKey{4, 3, 0, 0}));
}

TEST_F(UnitsEndToEnd, ShiftSelectResetsTheVolumeOfTheStripPressedWithABankOffset) {
  Connect();
  Key(16, 17);  // tracks 8..23 shown
  Refresh(kSettle);
  host_.Mixer().SetParamValue(ParamKey{0, 19, 0, 0}, 0.2f);
  host_.Mixer().SetParamValue(ParamKey{0, 11, 0, 0}, 0.2f);
  // The modifier is held on the main unit while SEL is pressed on the other, so modifier state has
  // to be shared between units.
  main_->MidiInShortMsg(Press(15, 13));
  bank_->MidiInShortMsg(HardwareInput::SelectPress(3));  // host track 8 + 8 + 3
  main_->MidiInShortMsg(Release(15, 13));
  EXPECT_FLOAT_EQ(host_.Mixer().Param(ParamKey{0, 19, 0, 0}), 0.795f);
  EXPECT_FLOAT_EQ(host_.Mixer().Param(ParamKey{0, 11, 0, 0}), 0.2f);  // the same cell on the main unit

  // A plain SEL selects and acknowledges; the LEDs follow the host's current track.
  bank_->MidiInShortMsg(HardwareInput::SelectPress(3));
  // A count of one after two SEL presses shows that the shifted press was not acknowledged.
  EXPECT_EQ(host_.Surface(bank_.Get()).AckCount(), 1u);
  EXPECT_EQ(host_.Mixer().CurrentStrip(0), 19u);
  Refresh();
  EXPECT_TRUE(host_.Surface(bank_.Get()).Lit(Leds::Select(3)));
  EXPECT_FALSE(host_.Surface(main_.Get()).Lit(Leds::Select(3)));
}

TEST_F(UnitsEndToEnd, KnobDetentsMoveNineStepsOrOneWithShiftOrFine) {
  Connect();
  Refresh(kSettle);
  const ParamKey pan2{0, 2, 1, 0};
  struct Case {
    const char* name;
    int modifierChannel;  // 0: none
    int modifierController;
    bool toggle;  // FINE toggles, SHIFT is held
    int expected;
  };
  // One detent from 64 gives 64 + 9 = 73, or 64 + 1 = 65 with either modifier.
  for (const Case& c :
       {Case{"plain", 0, 0, false, 73}, Case{"shift", 15, 13, false, 65}, Case{"fine", 16, 123, true, 65}}) {
    SCOPED_TRACE(c.name);
    // Every case starts from 64 again, and the refresh gives the unit a pass in which to read it
    // before the knob turns.
    host_.Mixer().SetParamValue(pan2, 64.0f / 127.0f);
    Refresh();
    if (c.modifierChannel) main_->MidiInShortMsg(Press(c.modifierChannel, c.modifierController));
    if (c.toggle) main_->MidiInShortMsg(Release(c.modifierChannel, c.modifierController));
    main_->MidiInShortMsg(HardwareInput::KnobTurn(2, 1));
    EXPECT_NEAR(host_.Mixer().Param(pan2) * 127.0f, c.expected, 0.01f);
    // Undoes the modifier so that it cannot affect the next case: FINE needs a second full press,
    // SHIFT only its release.
    if (c.toggle)
      Key(c.modifierChannel, c.modifierController);
    else if (c.modifierChannel)
      main_->MidiInShortMsg(Release(c.modifierChannel, c.modifierController));
  }
}

TEST_F(UnitsEndToEnd, CtrlSelectRecentresThePanOfTheStripPressed) {
  Connect();
  Key(16, 17);
  Refresh(kSettle);
  // Both pans start off centre, so a reset of either would show. Track 20 is 8 + 8 + 4, the strip
  // pressed, and track 12 is the same cell on the main unit.
  host_.Mixer().SetParamValue(ParamKey{0, 20, 1, 0}, 0.1f);
  host_.Mixer().SetParamValue(ParamKey{0, 12, 1, 0}, 0.1f);
  main_->MidiInShortMsg(Press(15, 14));
  bank_->MidiInShortMsg(HardwareInput::SelectPress(4));
  main_->MidiInShortMsg(Release(15, 14));
  EXPECT_FLOAT_EQ(host_.Mixer().Param(ParamKey{0, 20, 1, 0}), 0.5f);
  EXPECT_FLOAT_EQ(host_.Mixer().Param(ParamKey{0, 12, 1, 0}), 0.1f);
  EXPECT_EQ(host_.Surface(bank_.Get()).AckCount(), 0u);
}

TEST_F(UnitsEndToEnd, SelectLedsFollowTheHostsCurrentTrack) {
  Connect();
  Refresh(kSettle);
  struct Case {
    DWORD current;
    int mainLed;  // -1: none
    int bankLed;
  };
  // Track 12 is cell 12 - 8 = 4 of the expansion unit. Track 20 lies beyond the 16 strips shown,
  // so no LED may be lit.
  for (const Case& c : {Case{3, 3, -1}, Case{12, -1, 4}, Case{20, -1, -1}}) {
    SCOPED_TRACE(c.current);
    host_.Mixer().SetCurrentStrip(0, c.current);
    Refresh();
    for (int cell = 0; cell < 8; ++cell) {
      EXPECT_EQ(host_.Surface(main_.Get()).Lit(Leds::Select(cell)), cell == c.mainLed) << cell;
      EXPECT_EQ(host_.Surface(bank_.Get()).Lit(Leds::Select(cell)), cell == c.bankLed) << cell;
    }
    // The state holds the absolute track number, and it follows the host even when that track is
    // on neither unit.
    EXPECT_EQ(State(STATE_SELECTED_TRACK), static_cast<int32_t>(c.current));
  }
}

TEST_F(UnitsEndToEnd, AnUnchangedProjectsRefreshAsksForNothingAndSendsNothing) {
  Connect();
  Refresh(kSettle);
  host_.ClearLogs();
  Refresh(3);
  EXPECT_TRUE(host_.Refresh().RequestLog().empty());
  EXPECT_EQ(host_.Refresh().FullRefreshCount(), 0u);
  for (IControlSurface* unit : {main_.Get(), bank_.Get()}) {
    EXPECT_TRUE(host_.Surface(unit).ShortLog().empty());
    EXPECT_TRUE(host_.Surface(unit).LongLog().empty());
  }
  // Still followed: a change of the host's current track at the next refresh.
  host_.Mixer().SetCurrentStrip(0, 2);
  Refresh();
  EXPECT_TRUE(host_.Surface(main_.Get()).Lit(Leds::Select(2)));
}

TEST_F(UnitsEndToEnd, DisplayKeepsTheWelcomeUntilThe31stRefresh) {
  Connect();
  const std::string welcome = host_.Surface(main_.Get()).Line(VirtualSurface::kUpper);
  EXPECT_NE(welcome, std::string(55, ' '));
  Refresh(CStripDisplay::kWelcomeRefreshes);
  EXPECT_EQ(host_.Surface(main_.Get()).Line(VirtualSurface::kUpper), welcome);
  Refresh();
  EXPECT_EQ(host_.Surface(main_.Get()).Cell(VirtualSurface::kUpper, 0), "Track1");
  // Cell 3 here is the twelfth track. "Track12" has seven characters and a cell only six, so the
  // name is shortened by dropping a vowel.
  EXPECT_EQ(host_.Surface(bank_.Get()).Cell(VirtualSurface::kUpper, 3), "Trck12");
}

class TwentyTracks : public UnitsEndToEnd {
 protected:
  TwentyTracks() : UnitsEndToEnd(ProjectLayout{20, 0, 1, 2}) {}
};

TEST_F(TwentyTracks, ShrinkingTheProjectReclampsTheBankAndRebinds) {
  Connect();
  Key(16, 17);
  Key(16, 17);
  // Two steps of eight reach 16, where only tracks 16 to 19 are left to show.
  EXPECT_EQ(State(STATE_TRACK_BANK), 16);
  host_.Mixer().SetStripCount(0, 12);
  Refresh(kSettle);
  // With 12 tracks a bank at 16 would show nothing, so it falls back to 8, and tracks 8 to 11 fill
  // the first four cells.
  EXPECT_EQ(State(STATE_TRACK_BANK), 8);
  EXPECT_EQ(host_.Surface(main_.Get()).Cell(VirtualSurface::kUpper, 0), "Track9");
  Play(main_.Get(), HardwareInput::FaderMove(3, 5000));
  EXPECT_EQ(LastSet().key.strip, 11u);
}

class SmallProject : public UnitsEndToEnd {
 protected:
  SmallProject() : UnitsEndToEnd(ProjectLayout{12, 0, 1, 2}) {}
};

TEST_F(SmallProject, StripsBeyondTheLastTrackShowBlankAndIgnoreInput) {
  Connect();
  Refresh(kSettle);
  // Cell 5 of the expansion unit would be track 13, but the last of the 12 tracks has index 11.
  EXPECT_EQ(host_.Surface(bank_.Get()).Cell(VirtualSurface::kUpper, 5), "      ");
  EXPECT_EQ(host_.Surface(bank_.Get()).Fader(5), 0);
  const size_t before = host_.Mixer().SetParamLog().size();
  Play(bank_.Get(), HardwareInput::FaderMove(5, 9000));
  bank_->MidiInShortMsg(HardwareInput::MutePress(5));
  // Neither the fader nor the mute key may reach the host, so the number of calls stays as it was.
  EXPECT_EQ(host_.Mixer().SetParamLog().size(), before);
}

}  // namespace

namespace {

// A unit's strips are refreshed inside that unit's own RefreshSurface, not inside another unit's:
// each unit's output comes from its own call, and a unit refreshed alone is up to date.
TEST_F(UnitsEndToEnd, EachUnitRefreshesItsOwnStripsInItsOwnCall) {
  Connect();
  Refresh(kSettle);
  host_.Mixer().SetStripName(StripKind::kTrack, 0, "Kick");
  host_.Mixer().SetStripName(StripKind::kTrack, 8, "Snare");
  host_.Surface(main_.Get()).ClearLogs();
  host_.Surface(bank_.Get()).ClearLogs();

  // The main unit also has a new name waiting at this point, so its silence shows that it waits
  // for its own call.
  ASSERT_EQ(bank_->RefreshSurface(1, 0), S_OK);
  EXPECT_NE(host_.Surface(bank_.Get()).Line(1).find("Snare"), std::string::npos);
  EXPECT_TRUE(host_.Surface(main_.Get()).LongLog().empty()) << "the main unit sent inside the bank unit's call";

  host_.Surface(bank_.Get()).ClearLogs();
  host_.Mixer().SetStripName(StripKind::kTrack, 9, "Hat");
  ASSERT_EQ(main_->RefreshSurface(1, 0), S_OK);
  EXPECT_NE(host_.Surface(main_.Get()).Line(1).find("Kick"), std::string::npos);
  EXPECT_TRUE(host_.Surface(bank_.Get()).LongLog().empty()) << "the bank unit sent inside the main unit's call";
  ASSERT_EQ(bank_->RefreshSurface(1, 0), S_OK);
  EXPECT_NE(host_.Surface(bank_.Get()).Line(1).find("Hat"), std::string::npos);
}

// A host may answer a unit's request on the first unit only: the cookie still reaches the
// listener that asked, which can then ask again.
TEST_F(UnitsEndToEnd, ACookieOfTheBankUnitAnsweredOnTheMainUnitReachesItsListener) {
  Connect();
  Refresh(kSettle);
  // Returns the refresh requests raised by the move and empties the queue, so each call reports
  // only its own.
  auto moveBankFader = [&](int position) {
    Play(bank_.Get(), HardwareInput::FaderMove(0, position));
    return host_.Refresh().TakePending();
  };
  const std::vector<DWORD> first = moveBankFader(4000);
  ASSERT_EQ(first.size(), 1u);
  // Chosen to differ from the position just played: 0.25 * 16383 = 4095.75 rounds to 4096, not
  // 4000, so the fader check proves that the host's value was read back.
  host_.Mixer().SetParamValue({StripKind::kTrack, 8, 0, 0}, 0.25f);
  ASSERT_EQ(main_->RefreshSurface(0, first[0]), S_OK);
  EXPECT_EQ(host_.Surface(bank_.Get()).Fader(0), 4096) << "the read-back of the bank's own fader";
  // Getting the same cookie again shows that the answer given through the main unit ended the wait
  // and let the listener make a new request.
  EXPECT_EQ(moveBankFader(9000), first) << "the binding was left waiting for an answer it had";
}

}  // namespace
