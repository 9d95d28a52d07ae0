// A key press is an incoming message like any other: every key of the main unit and of an
// expansion unit, pressed and released under every modifier, allocates nothing, from the first
// press on. Played through the entry points against a host that allocates nothing itself, with
// tracks and with buses shown and with each EQ type chosen, since each of these binds the
// strips and the EQ encoders to other things.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "sim/hardware_keys.h"
#include "support/allocation_counter.h"
#include "support/case_name.h"
#include "support/module_objects.h"
#include "support/test_host.h"

namespace {

using HardwareInput::Key;
using HardwareInput::Modifier;

constexpr Key kBankLeft{"BANK-LEFT", 16, 16};
constexpr Key kBankRight{"BANK-RIGHT", 16, 17};
constexpr Key kEqKeys[] = {{"EQ-1", 16, 44}, {"EQ-2", 16, 45}, {"EQ-3", 16, 46}};

struct Scene {
  const char* name;
  bool buses;
  int eqType;
};
void PrintTo(const Scene& scene, std::ostream* out) { *out << scene.name; }

class KeyPresses : public FreshContext, public testing::WithParamInterface<Scene> {
 protected:
  KeyPresses() : main_(CreateMainUnit()), expansion_(CreateExpansionUnit()) {}
  ~KeyPresses() override {
    for (auto* unit : {&expansion_, &main_}) {
      if (!*unit) continue;
      (*unit)->Disconnect();
      unit->Reset();
    }
    EXPECT_EQ(host_.References(), 0);
  }

  void ToMain(DWORD message) { main_->MidiInShortMsg(message); }
  void Tap(const Key& key) {
    ToMain(HardwareInput::Press(key.channel, key.controller));
    ToMain(HardwareInput::Release(key.channel, key.controller));
  }
  // OPTION with a bank key chooses tracks or buses, with EQ key 1..3 the EQ type.
  void Show(bool buses, int eqType) {
    ToMain(HardwareInput::Press(HardwareInput::kOptionKey.channel, HardwareInput::kOptionKey.controller));
    Tap(buses ? kBankRight : kBankLeft);
    Tap(kEqKeys[eqType]);
    ToMain(HardwareInput::Release(HardwareInput::kOptionKey.channel, HardwareInput::kOptionKey.controller));
  }
  void Refresh() {
    for (auto* unit : {&main_, &expansion_}) (*unit)->RefreshSurface(7, 0);
  }

  TestHost host_{HostProject::Full()};
  ComPtr<IControlSurface> main_;
  ComPtr<IControlSurface> expansion_;
};

TEST_P(KeyPresses, NoKeyOfEitherUnitAllocatesUnderAnyModifier) {
  const Scene& scene = GetParam();
  ASSERT_TRUE(main_ && expansion_);
  ASSERT_EQ(main_->Connect(host_.Unknown(), nullptr), S_OK);
  ASSERT_EQ(expansion_->Connect(host_.Unknown(), nullptr), S_OK);
  for (int i = 0; i < 8; ++i) Refresh();

  auto toMain = [this](DWORD message) { ToMain(message); };
  std::string allocating;
  std::string silent;
  int played = 0;
  auto play = [&](const char* unitName, IControlSurface* unit, const Key& key) {
    for (const Modifier& modifier : HardwareInput::kModifiers) {
      if (modifier.Uses(key)) continue;
      Show(scene.buses, scene.eqType);
      HardwareInput::Hold(modifier, toMain);
      const uint64_t before = host_.HostCalls() + host_.MidiMessages();
      size_t allocations = 0;
      {
        AllocationCounter counter;
        // Twice, so that a latching key ends as it began.
        for (int round = 0; round < 2; ++round) {
          unit->MidiInShortMsg(HardwareInput::Press(key.channel, key.controller));
          unit->MidiInShortMsg(HardwareInput::Release(key.channel, key.controller));
        }
        allocations = counter.Count();
      }
      const bool reached = host_.HostCalls() + host_.MidiMessages() != before;
      HardwareInput::LetGo(modifier, toMain);
      // A refresh stages re-clamps that the next message applies.
      Refresh();
      ++played;
      const std::string name = std::string(unitName) + "." + key.name + "/" + modifier.name;
      if (allocations) allocating += name + ": " + std::to_string(allocations) + "\n";
      // OPTION by itself only sets its state; the keys it modifies show it.
      const bool mayBeSilent = HardwareInput::SameKey(key, HardwareInput::kOptionKey);
      if (!reached && modifier.count == 0 && !mayBeSilent) silent += name + "\n";
    }
  };
  for (const Key& key : HardwareInput::kMainUnitKeys) play("main", main_.Get(), key);
  for (const Key& key : HardwareInput::kStripKeys) play("main", main_.Get(), key);
  for (const Key& key : HardwareInput::kStripKeys) play("expansion", expansion_.Get(), key);

  EXPECT_GT(played, 100 * 20);
  EXPECT_EQ(allocating, "");
  // Each key reaches the host or the hardware by itself, so the table names real keys.
  EXPECT_EQ(silent, "");
}

INSTANTIATE_TEST_SUITE_P(Scenes, KeyPresses,
                         testing::Values(Scene{"Tracks", false, 0}, Scene{"TracksEqPlugIn1", false, 1},
                                         Scene{"TracksEqPlugIn2", false, 2}, Scene{"Buses", true, 0},
                                         Scene{"BusesEqPlugIn1", true, 1}, Scene{"BusesEqPlugIn2", true, 2}),
                         CaseName());

}  // namespace
