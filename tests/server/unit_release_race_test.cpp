// A unit released by the host while the other unit's input changes states that every unit
// observes: the released unit's controls must stop before any of its destructors runs. Meant for
// the thread sanitizer, which sees a notification reach an object already being torn down.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "sim/hardware_input.h"
#include "sim/sim_host.h"
#include "support/module_objects.h"

namespace {

class UnitReleaseRace : public FreshContext {};

TEST_F(UnitReleaseRace, ExpansionUnitReleasedWhileTheMainUnitsKeysChangeSharedStates) {
  SimHost host(ProjectLayout{40, 0, 1, 2});
  {
    ComPtr<IControlSurface> main = CreateMainUnit();
    ASSERT_EQ(main->Connect(host.Unknown(), nullptr), S_OK);
    std::atomic<bool> done{false};
    std::thread player([&] {
      // Bank keys right and left, and a SEL key: each change relights every unit's select LEDs.
      for (int round = 0; !done.load(); ++round) {
        const int key = round % 3 == 2 ? 32 + round % 8 : 16 + round % 2;
        main->MidiInShortMsg(HardwareInput::Press(16, key));
        main->MidiInShortMsg(HardwareInput::Release(16, key));
      }
    });
    for (int i = 0; i < 200; ++i) {
      ComPtr<IControlSurface> bank = CreateExpansionUnit();
      EXPECT_EQ(bank->Connect(host.Unknown(), nullptr), S_OK);
      EXPECT_EQ(bank->Disconnect(), S_OK);
    }
    done = true;
    player.join();
    EXPECT_EQ(main->Disconnect(), S_OK);
  }
  EXPECT_EQ(host.RefCount(), 0);
  EXPECT_EQ(ModuleCanUnloadNow(), S_OK);
}

}  // namespace
