// The transport keys, shuttle repeat, jog wheel and lamps of the main unit, played through the
// entry points against the simulated host.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "params/state_ids.h"
#include "sim/hardware_input.h"
#include "support/main_unit_fixture.h"
#include "support/watchdog.h"
#include "transport/transport_section.h"

namespace {

// Controller numbers of the named keys and the jog wheel. The cases below use plain numbers such
// as 24, 25, 27 and 28 for keys without a name here.
constexpr int kRewind = 19;
constexpr int kForward = 20;
constexpr int kStop = 21;
constexpr int kPlay = 22;
constexpr int kRecord = 23;
constexpr int kJog = 96;

// Connects in the constructor, so every test starts with a connected unit. A test that must set
// something up before the first Connect uses TransportSetUp at the end instead.
class TransportEndToEnd : public MainUnitOnHost {
 protected:
  TransportEndToEnd() { Connect(); }
  Mbt Position() { return host_.Transport().Position(); }
  // Sends the same value once per message. The count matters, since only every third message of a
  // direction moves the position.
  void Jog(int value, int times) {
    for (int i = 0; i < times; ++i) Send(HardwareInput::ControlChange(kKeyChannel, kJog, value));
  }
  // Lamps lit, in the order rewind, fast forward, stop, play, record.
  std::vector<int> Lamps() {
    std::vector<int> lit;
    // Each entry is 127 for a lit lamp and 0 for a dark one, so {0, 0, 127, 0, 0} is stop alone.
    // Tests call Refresh first, as the lamps follow the host's state only then.
    for (Lamp lamp : {Lamp::Rewind, Lamp::FastForward, Lamp::Stop, Lamp::Play, Lamp::Record})
      lit.push_back(Led(Leds::TransportLamp(lamp)));
    return lit;
  }
};

// The cast lets plain int literals compare with the unsigned state. With an empty description
// gmock builds the failure text from the matcher's name and parameters.
MATCHER_P2(StateCall, state, on, "") { return arg.state == static_cast<DWORD>(state) && arg.on == on; }

TEST_F(TransportEndToEnd, EachKeyAndModifierRunsItsTransportAction) {
  struct Case {
    const char* name;
    bool shift, ctrl, option;
    int controller;
    std::vector<TransportStateCall> states;
    std::vector<DWORD> commands;
    // 0 means that no position may be stored; any other value is the expected target of exactly
    // one store call.
    DWORD storedPosition;
  };
  // SHIFT+stop and SHIFT+rewind expect no state change, no command and no stored position, so they
  // prove that a modifier can silence a key.
  const Case cases[] = {
      {"play", false, false, false, kPlay, {{1, true}}, {}, 0},
      {"play with CTRL", false, true, false, kPlay, {{1, true}}, {}, 0},
      {"SHIFT+play", true, false, false, kPlay, {}, {263}, 0},
      {"stop", false, false, false, kStop, {{1, false}}, {}, 0},
      {"CTRL+stop", false, true, false, kStop, {}, {113}, 0},
      {"SHIFT+stop", true, false, false, kStop, {}, {}, 0},
      {"record while stopped", false, false, false, kRecord, {{3, true}}, {}, 0},
      {"OPTION+record", false, false, true, kRecord, {{4, true}}, {}, 0},
      {"CTRL+record", false, true, false, kRecord, {}, {21}, 0},
      {"SHIFT+record", true, false, false, kRecord, {}, {218}, 0},
      {"CC 24", false, false, false, 24, {}, {168}, 0},
      {"CC 25", false, false, false, 25, {}, {169}, 0},
      {"OPTION+CC 25", false, false, true, 25, {}, {151}, 0},
      {"SHIFT+OPTION+CC 27", true, false, true, 27, {}, {}, 1},
      {"SHIFT+OPTION+CC 28", true, false, true, 28, {}, {}, 2},
      {"CTRL+OPTION+CC 27", false, true, true, 27, {}, {}, 3},
      {"CTRL+OPTION+CC 28", false, true, true, 28, {}, {}, 4},
      {"SHIFT+CTRL+OPTION+CC 28", true, true, true, 28, {}, {215}, 0},
      {"SHIFT+rewind", true, false, false, kRewind, {}, {}, 0},
  };
  // A position inside a bar, so the store cases compare against something other than the start.
  host_.Transport().SetPosition({3, 2, 10});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Play and record go off before each case. A record state left on by the previous case would
    // make the plain record key stop recording instead of starting it.
    host_.Transport().SetState(1, false);
    host_.Transport().SetState(3, false);
    host_.ClearLogs();
    Modifiers(c.shift, c.ctrl, c.option);
    Key(c.controller);
    // The modifiers are let go before the checks, so the next case starts without them.
    Modifiers(false, false, false);

    const auto states = host_.Transport().StateLog();
    // Must end the test on a mismatch, because the loop below indexes c.states by the size of the
    // actual log.
    ASSERT_EQ(states.size(), c.states.size());
    for (size_t i = 0; i < states.size(); ++i) EXPECT_THAT(states[i], StateCall(c.states[i].state, c.states[i].on));
    EXPECT_EQ(host_.Commands().Log(), c.commands);
    const auto times = host_.Transport().SetTimeLog();
    if (c.storedPosition == 0) {
      EXPECT_TRUE(times.empty());
    } else {
      ASSERT_EQ(times.size(), 1u);
      EXPECT_EQ(times[0].which, c.storedPosition);
      EXPECT_EQ(host_.Transport().StoredTicks(c.storedPosition), host_.Transport().PositionTicks());
    }
  }
}

TEST_F(TransportEndToEnd, RecordWhileRecordingStopsRecordingAndKeepsTheTransportRunning) {
  host_.Transport().SetState(1, true);
  host_.Transport().SetState(3, true);
  Key(kRecord);
  // The two direct SetState calls above are not in this log, which holds what the key caused: play
  // is asserted again, then record goes off.
  const auto states = host_.Transport().StateLog();
  ASSERT_EQ(states.size(), 2u);
  EXPECT_THAT(states[0], StateCall(1, true));
  EXPECT_THAT(states[1], StateCall(3, false));
}

TEST_F(TransportEndToEnd, RewindRepeatsTickExactlyUntilReleasedAndTheLampsFollow) {
  host_.Transport().SetPosition({5, 1, 0});
  Press(kRewind);
  // The press itself steps one bar, before the timer has ticked.
  EXPECT_EQ(Position(), (Mbt{4, 1, 0}));
  EXPECT_TRUE(timer_->IsRunning());
  Refresh();
  EXPECT_EQ(Lamps(), (std::vector<int>{127, 0, 0, 0, 0}));

  // The ticks count from the previous row, and the position is the one expected after them.
  struct Step {
    int ticks;
    Mbt position;
  };
  // After 40 ticks, then every 8; never before the first bar.
  for (const Step& s : {Step{39, {4, 1, 0}}, Step{1, {3, 1, 0}}, Step{7, {3, 1, 0}}, Step{1, {2, 1, 0}},
                        Step{8, {1, 1, 0}}, Step{8, {1, 1, 0}}}) {
    Tick(s.ticks);
    EXPECT_EQ(Position(), s.position);
  }
  const size_t setsWhileHeld = host_.Transport().SetTimeLog().size();
  // One set for the press and one each at ticks 40, 48, 56 and 64. The last is still sent although
  // the position no longer changes.
  EXPECT_EQ(setsWhileHeld, 5u);

  Release(kRewind);
  EXPECT_FALSE(timer_->IsRunning());
  Tick(100);
  EXPECT_EQ(host_.Transport().SetTimeLog().size(), setsWhileHeld);
  Refresh();
  EXPECT_EQ(Lamps(), (std::vector<int>{0, 0, 127, 0, 0}));
}

TEST_F(TransportEndToEnd, FastForwardLightsItsLampAndAnotherKeyStopsTheRepeatBeforeItsHostCall) {
  host_.Transport().SetPosition({2, 1, 0});
  Press(kForward);
  EXPECT_EQ(Position(), (Mbt{3, 1, 0}));
  Refresh();
  EXPECT_EQ(Lamps(), (std::vector<int>{0, 127, 0, 0, 0}));
  // Forward is never released here, so it is the play key alone that ends the repeat.
  Key(kPlay);
  EXPECT_FALSE(timer_->IsRunning());
  EXPECT_FALSE(GetHub()->TransportSection().IsRepeating());
  // 60 ticks is beyond the 40 before a first repeat, so a repeat still running would have moved
  // the position.
  Tick(60);
  EXPECT_EQ(Position(), (Mbt{3, 1, 0}));
  Refresh();
  EXPECT_EQ(Lamps(), (std::vector<int>{0, 0, 0, 127, 0}));
}

TEST_F(TransportEndToEnd, RewindWithOptionStepsOnceThenRunsItsCommandWhichStopsTheRepeat) {
  host_.Transport().SetPosition({5, 3, 120});
  Modifiers(false, false, true);
  Press(kRewind);
  // From inside bar 5 a step back goes to the start of that bar, not to bar 4.
  EXPECT_EQ(Position(), (Mbt{5, 1, 0}));
  EXPECT_EQ(host_.Commands().Log(), (std::vector<DWORD>{35}));
  EXPECT_FALSE(timer_->IsRunning());
  Tick(50);
  EXPECT_EQ(Position(), (Mbt{5, 1, 0}));
}

TEST_F(TransportEndToEnd, JogStepsOnEveryThirdMessageOfADirectionByTheJogStep) {
  host_.Transport().SetPosition({5, 3, 120});
  // Two messages only count up; the third below makes the step, to the start of the next bar.
  Jog(1, 2);
  EXPECT_EQ(Position(), (Mbt{5, 3, 120}));
  Jog(1, 1);
  EXPECT_EQ(Position(), (Mbt{6, 1, 0}));
  // 63 counts for neither direction: six messages would be enough for two steps, yet the position
  // holds.
  Jog(63, 6);
  EXPECT_EQ(Position(), (Mbt{6, 1, 0}));
  Jog(65, 3);
  EXPECT_EQ(Position(), (Mbt{5, 1, 0}));

  // FINE: 1000 ticks, or 100 with SHIFT; the host carries them into beats.
  Key(kFine);
  // Drops the sets of the bar steps above, so the single entry expected next belongs to the fine
  // step.
  host_.ClearLogs();
  Jog(1, 3);
  ASSERT_EQ(host_.Transport().SetTimeLog().size(), 1u);
  // Reads the record as it was sent, because the host's own position has already carried the ticks
  // into beats.
  const Mbt sent = SimTransport::ReadMbt(host_.Transport().SetTimeLog()[0].record);
  EXPECT_EQ(sent, (Mbt{5, 1, 1000}));
  Send(HardwareInput::Press(kModifierChannel, kShift));
  Jog(65, 3);
  // The host turned 5, 1, 1000 into 5, 2, 40, as a beat has 960 ticks. Going back 100 from there
  // gives tick -60, which is sent as it is and left for the host to carry.
  EXPECT_EQ(SimTransport::ReadMbt(host_.Transport().SetTimeLog().back().record), (Mbt{5, 2, -60}));
}

TEST_F(TransportEndToEnd, LampsShowTheHostsStateAndSendOnlyWhatChanged) {
  struct Case {
    bool play, record, recordAlt;
    std::vector<int> lamps;
  };
  // State 4 alone lights both play and record. The last row repeats the first, to show that lamps
  // also go dark again.
  const Case cases[] = {
      {false, false, false, {0, 0, 127, 0, 0}}, {true, false, false, {0, 0, 0, 127, 0}},
      {true, true, false, {0, 0, 0, 127, 127}}, {false, false, true, {0, 0, 0, 127, 127}},
      {false, false, false, {0, 0, 127, 0, 0}},
  };
  for (const Case& c : cases) {
    host_.Transport().SetState(1, c.play);
    host_.Transport().SetState(3, c.record);
    host_.Transport().SetState(4, c.recordAlt);
    Refresh(2);
    EXPECT_EQ(Lamps(), c.lamps);
  }
  // The host's state has not changed since the last refresh, so two more must send nothing at all.
  Surface().ClearLogs();
  Refresh(2);
  EXPECT_EQ(Surface().MessageCount(), 0u);
}

TEST_F(TransportEndToEnd, ConnectingAgainShowsTheLampsAgain) {
  Refresh(2);
  main_->Disconnect();
  // Cleared after Disconnect, so that only messages from the new connection are counted.
  Surface().ClearLogs();
  Connect();
  Refresh(2);
  EXPECT_EQ(Lamps(), (std::vector<int>{0, 0, 127, 0, 0}));
  size_t lampMessages = 0;
  // Picks out the lamp messages by length and fifth byte. Five are expected although one lamp is
  // lit, so the dark ones are sent too.
  for (const auto& bytes : Surface().LongLog())
    if (bytes.size() == 8 && bytes[4] == 0x01) ++lampMessages;
  EXPECT_EQ(lampMessages, 5u);
}

TEST_F(TransportEndToEnd, ReleasingTheUnitWhileARepeatRunsStopsTheTimer) {
  host_.Transport().SetPosition({9, 1, 0});
  Press(kRewind);
  ASSERT_TRUE(timer_->IsRunning());
  // The key is still held. The hub outlives the unit, so its timer and transport section can be
  // asked afterwards whether anything of the unit stayed behind.
  main_->Disconnect();
  main_.Reset();
  EXPECT_FALSE(timer_->IsRunning());
  EXPECT_FALSE(GetHub()->Timer().IsRegistered(&GetHub()->TransportSection()));
  EXPECT_FALSE(GetHub()->TransportSection().HasBindings());
  EXPECT_FALSE(timer_->Fire());
}

TEST_F(TransportEndToEnd, WithoutTheHostsTransportKeysDoNothing) {
  main_->Disconnect();
  // The fixture has already connected with the transport present, so the interface is hidden
  // between a Disconnect and a second Connect.
  host_.Faults().HideInterface(HostInterface::Transport);
  Connect();
  host_.ClearLogs();
  Key(kPlay);
  Press(kRewind);
  Release(kRewind);
  EXPECT_TRUE(host_.Transport().StateLog().empty());
  EXPECT_TRUE(host_.Transport().SetTimeLog().empty());
  EXPECT_TRUE(host_.Commands().Log().empty());
}

TEST_F(TransportEndToEnd, APositionTheHostCannotGiveIsNeitherSteppedFromNorStored) {
  // Rewind, one full jog step and a store key each need the current position. With the read
  // failing none may set a time, and -1 below shows that nothing was stored.
  host_.Faults().FailCall(HostMethod::GetTime, E_FAIL);
  Press(kRewind);
  Release(kRewind);
  Jog(1, 3);
  Modifiers(true, false, true);
  Key(27);
  Modifiers(false, false, false);
  EXPECT_TRUE(host_.Transport().SetTimeLog().empty());
  EXPECT_EQ(host_.Transport().StoredTicks(1), -1);
}

TEST_F(TransportEndToEnd, ASecondMainUnitLeavesTheFirstOnesTransportKeysAlone) {
  {
    // The second unit comes and goes within this scope. The single log entry afterwards shows that
    // the first unit's key still works and runs once.
    ComPtr<IControlSurface> second = CreateMainUnit();
    ASSERT_EQ(second->Connect(host_.Unknown(), nullptr), S_OK);
    second->Disconnect();
  }
  Key(kPlay);
  ASSERT_EQ(host_.Transport().StateLog().size(), 1u);
  EXPECT_THAT(host_.Transport().StateLog()[0], StateCall(1, true));
}

// The system's timer, not the manual one: the second step comes after about 400 ms.
class TransportOnTheSystemTimer : public FreshContext {
 protected:
  SimHost host_{{8, 0, 1, 2}};
};

TEST_F(TransportOnTheSystemTimer, AHeldRewindRepeatsOnTheRealTimer) {
  ComPtr<IControlSurface> unit = CreateMainUnit();
  ASSERT_EQ(unit->Connect(host_.Unknown(), nullptr), S_OK);
  host_.Transport().SetPosition({20, 1, 0});
  // Taken before the press, so the measured time cannot come out shorter than the real delay.
  const auto pressed = std::chrono::steady_clock::now();
  unit->MidiInShortMsg(HardwareInput::Press(16, kRewind));
  EXPECT_EQ(host_.Transport().Position(), (Mbt{19, 1, 0}));
  // The press gives bar 19 and two repeats lead to 17. The ten seconds are only an upper limit for
  // a slow machine.
  WaitUntil(std::chrono::seconds(10), [&] { return host_.Transport().Position().measure <= 17; });
  const auto elapsed = std::chrono::steady_clock::now() - pressed;
  unit->MidiInShortMsg(HardwareInput::Release(16, kRewind));
  EXPECT_LE(host_.Transport().Position().measure, 17);
  // Two repeated steps: 400 ms and 480 ms after the press, give or take the system's timer.
  EXPECT_GE(elapsed, std::chrono::milliseconds(300));
  EXPECT_FALSE(GetHub()->Timer().IsRunning());
  const int32_t held = host_.Transport().Position().measure;
  // Longer than the 80 ms between two repeats, so a repeat that survived the release would show.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(host_.Transport().Position().measure, held);
  unit->Disconnect();
}

}  // namespace

namespace {

// Does not connect by itself, so a test can change the hub's state before the first Connect.
class TransportSetUp : public MainUnitOnHost {};

TEST_F(TransportSetUp, TheJogStepFollowsARestoredFineAtConnect) {
  // As a project loaded before the first Connect leaves it.
  GetHub()->FindState(STATE_FINE)->SetValue(1);
  Connect();
  host_.Transport().SetPosition({5, 1, 0});
  for (int i = 0; i < 3; ++i) Send(HardwareInput::ControlChange(kKeyChannel, kJog, 1));
  ASSERT_EQ(host_.Transport().SetTimeLog().size(), 1u);
  // A jog step that ignored the restored state would have sent the start of bar 6 instead of 1000
  // ticks.
  EXPECT_EQ(SimTransport::ReadMbt(host_.Transport().SetTimeLog()[0].record), (Mbt{5, 1, 1000}));
}

}  // namespace
