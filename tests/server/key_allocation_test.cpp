// A key press is an incoming message like any other: every key of the main unit and of an
// expansion unit, pressed and released under every modifier, allocates nothing, from the first
// press on. Played through the entry points against a host that allocates nothing itself.
#include <gtest/gtest.h>

#include <string>

#include "sim/hardware_keys.h"
#include "support/allocation_counter.h"
#include "support/module_objects.h"
#include "support/quiet_host.h"

namespace {

using HardwareInput::Key;
using HardwareInput::Modifier;

class KeyPresses : public FreshModule {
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

  void Refresh() {
    for (auto* unit : {&main_, &expansion_}) (*unit)->RefreshSurface(7, 0);
  }

  QuietHost host_;
  ComPtr<IControlSurface> main_;
  ComPtr<IControlSurface> expansion_;
};

TEST_F(KeyPresses, NoKeyOfEitherUnitAllocatesUnderAnyModifier) {
  ASSERT_TRUE(main_ && expansion_);
  ASSERT_EQ(main_->Connect(host_.Unknown(), nullptr), S_OK);
  ASSERT_EQ(expansion_->Connect(host_.Unknown(), nullptr), S_OK);
  for (int i = 0; i < 8; ++i) Refresh();

  auto toMain = [this](DWORD message) { main_->MidiInShortMsg(message); };
  std::string allocating;
  std::string silent;
  auto play = [&](const char* unitName, IControlSurface* unit, const Key& key) {
    for (const Modifier& modifier : HardwareInput::kModifiers) {
      if (modifier.Uses(key)) continue;
      HardwareInput::Hold(modifier, toMain);
      const long before = host_.HostCalls() + host_.MidiMessages();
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
      Refresh();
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

  EXPECT_EQ(allocating, "");
  // Each key reaches the host or the hardware by itself, so the table names real keys.
  EXPECT_EQ(silent, "");
}

}  // namespace
