// Every host thread at the strips at once: both units' MIDI input, the host's refreshes, and the
// mode and bank changes the main unit's keys make. Meant for the thread sanitizer; elsewhere it
// shows that nothing deadlocks and the output stays well formed.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "sections/strip_unit_fixture.h"

namespace {

constexpr int kRounds = 400;

TEST_F(StripUnitTest, InputRefreshesAndModeChangesRunTogether) {
  AddUnit();
  AddUnit();
  Settle();

  RefreshPump pump(host_);
  pump.Start(Surfaces(), std::chrono::milliseconds(1));
  std::atomic<bool> go{false};
  auto player = [&](size_t unit) {
    while (!go.load()) std::this_thread::yield();
    for (int round = 0; round < kRounds; ++round) {
      const int cell = round % 8;
      Play(unit, HardwareInput::FaderTouch(cell, true));
      Play(unit, HardwareInput::FaderMove(cell, (round * 977) % 16384));
      Play(unit, HardwareInput::FaderTouch(cell, false));
      Play(unit, HardwareInput::KnobTurn(cell, round % 2 ? 1 : -1));
      Play(unit, HardwareInput::SelectPress(cell));
      Play(unit, HardwareInput::Release(16, 32 + cell));
      Play(unit, HardwareInput::MutePress(cell));
    }
  };
  auto keys = [&] {
    while (!go.load()) std::this_thread::yield();
    for (int round = 0; round < kRounds; ++round) {
      SetState(STATE_FLIP, round % 3 == 0);
      SetState(STATE_SHIFT, round % 4 == 1);
      SetState(STATE_CTRL, round % 5 == 2);
      SetState(STATE_ENCODER_ASSIGN, round % 9);
      SetState(STATE_SEND_KEY_1 + round % 8, round % 2);
      SetState(STATE_ARM_HELD, round % 7 == 3);
      SetState(STATE_STRIP_KIND, round % 11 == 5);
      (&TestRegistry())->Stage(STATE_TRACK_BANK, (round % 3) * 8);
      (&TestRegistry())->ApplyStaged();
    }
  };
  std::vector<std::thread> threads;
  threads.emplace_back(player, 0);
  threads.emplace_back(player, 1);
  threads.emplace_back(keys);
  go = true;
  for (std::thread& thread : threads) thread.join();
  pump.Stop();

  // Once quiet, the hardware shows the host's state: every motor fader its track's volume.
  SetState(STATE_FLIP, 0);
  SetState(STATE_STRIP_KIND, 0);
  SetState(STATE_TRACK_BANK, 0);
  for (size_t unit = 0; unit < 2; ++unit) Unit(unit).Bank().ResetOutput();
  Refresh(2);
  for (size_t unit = 0; unit < 2; ++unit) {
    EXPECT_TRUE(Hardware(unit).Malformed().empty()) << Hardware(unit).RenderLog();
    for (int cell = 0; cell < 8; ++cell) {
      const float volume =
          host_.Mixer().Param({StripKind::kTrack, static_cast<DWORD>(8 * unit + cell), ::ParamType::kVolume, 0});
      EXPECT_EQ(Hardware(unit).Fader(cell), static_cast<int>(16383 * volume + 0.5f))
          << "unit " << unit << " cell " << cell;
    }
  }
  EXPECT_EQ(pump.FailureCount(), 0u);
}

}  // namespace

namespace {

// Strips and their bindings join and leave the shared refresh walk and reset channel while
// another unit's refreshes and presses run through them.
TEST_F(StripUnitTest, UnitsComeAndGoWhileAnotherIsRefreshedAndPlayed) {
  AddUnit();
  Settle();
  RefreshPump pump(host_);
  pump.Start({Surface(0)}, std::chrono::milliseconds(0));
  IControlSurface* first = Surface(0);
  std::atomic<bool> done{false};
  std::thread player([&] {
    for (int round = 0; !done.load(); ++round) {
      SetState(STATE_SHIFT, round % 2);
      first->MidiInShortMsg(HardwareInput::SelectPress(round % 8));
      for (DWORD half : HardwareInput::FaderMove(round % 8, round % 16384)) first->MidiInShortMsg(half);
    }
  });
  for (int i = 0; i < 40; ++i) {
    AddUnit();
    Play(units_.size() - 1, HardwareInput::SelectPress(i % 8));
    RemoveUnit(units_.size() - 1);
  }
  done = true;
  player.join();
  pump.Stop();
  EXPECT_EQ(pump.FailureCount(), 0u);
  EXPECT_EQ(Unit(0).Bank().UnitOffset(), 0);
}

}  // namespace
