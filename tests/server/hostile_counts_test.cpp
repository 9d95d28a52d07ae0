// A host that answers absurd counts cannot make one refresh long: the work it drives is bounded
// by what a real project holds.
#include <gtest/gtest.h>

#include <limits>

#include "host/host_numbers.h"
#include "params/binding_variants.h"
#include "sim/hardware_input.h"
#include "sim/sim_host.h"
#include "support/module_objects.h"

namespace {

class HostileCounts : public FreshContext {
 protected:
  HostileCounts() {
    EXPECT_EQ(main_->Connect(host_.Unknown(), nullptr), S_OK);
    EXPECT_EQ(bank_->Connect(host_.Unknown(), nullptr), S_OK);
    main_->MidiInShortMsg(HardwareInput::Press(16, 58));  // arm-all key held
  }
  ~HostileCounts() override {
    main_->Disconnect();
    bank_->Disconnect();
  }

  SimHost host_{ProjectLayout{16, 2, 1, 2}};
  ComPtr<IControlSurface> main_ = CreateMainUnit();
  ComPtr<IControlSurface> bank_ = CreateExpansionUnit();
};

TEST_F(HostileCounts, ArmAllRefreshStaysWithinWhatAProjectHolds) {
  constexpr float kInfinite = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    DWORD sends;
    float items;
    float subEntries;
  };
  const Case cases[] = {
      {"aux count of a host's -1", 0xFFFFFFFF, 1.0f, 1.0f},
      {"aux count just below 2^31", 0x7FFFFFFF, 1.0f, 1.0f},
      {"EQ items without end", 2, kInfinite, 2.0f},
      {"EQ entries without end", 2, 1.0f, kInfinite},
      {"everything without end", 0x7FFFFFFF, kInfinite, kInfinite},
  };
  constexpr uint32_t kStrips = 16;
  constexpr uint32_t kMostArmCallsPerStrip =
      3 + 2 * CArmSwitchBinding::kMaxArmSends + CArmSwitchBinding::kMaxNestedArmCalls;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host_.Faults().ForceStripCount(StripKind::kAux, c.sends);
    host_.Faults().ForceParamType(ParamType::kEqItemCount, c.items);
    host_.Faults().ForceParamType(ParamType::kEqParamCount, c.subEntries);
    const uint32_t arms = host_.CallCount(HostMethod::GetArm);
    const uint32_t reads = host_.CallCount(HostMethod::GetParam);
    // A host refreshes every unit; each walks its own strips.
    EXPECT_EQ(main_->RefreshSurface(1, 0), S_OK);
    EXPECT_EQ(bank_->RefreshSurface(1, 0), S_OK);
    EXPECT_LE(host_.CallCount(HostMethod::GetArm) - arms, kStrips * kMostArmCallsPerStrip);
    EXPECT_LE(host_.CallCount(HostMethod::GetParam) - reads, kStrips * (32 + CArmSwitchBinding::kMaxNestedArmCalls));
  }

  // An honest project is walked whole again: an armed send lights its strip's key.
  host_.Faults().ClearAll();
  EXPECT_FALSE(host_.Surface(bank_.Get()).Lit(Leds::Record(4)));
  host_.Mixer().SetArmed({StripKind::kTrack, 12, ParamType::kSendPan, 1}, true);
  EXPECT_EQ(main_->RefreshSurface(1, 0), S_OK);
  EXPECT_EQ(bank_->RefreshSurface(1, 0), S_OK);
  EXPECT_TRUE(host_.Surface(bank_.Get()).Lit(Leds::Record(4)));
}

}  // namespace
