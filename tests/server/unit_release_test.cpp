// A unit released while another unit's refresh walks the shared listeners: nothing of the
// released unit may be reached once its destruction has begun. ThreadSanitizer reports the
// object's own rewrite at the start of its destruction racing with a walk that sends through it.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "sim/sim_host.h"
#include "support/module_objects.h"

namespace {

class UnitRelease : public FreshContext {
 protected:
  SimHost host_{ProjectLayout{24, 0, 2, 4}};
};

TEST_F(UnitRelease, AnExpansionUnitGoesWhileTheMainUnitRefreshes) {
  ComPtr<IControlSurface> main = CreateMainUnit();
  ASSERT_EQ(main->Connect(host_.Unknown(), nullptr), S_OK);
  // Relaxed on purpose: the threads meet only where the module makes them meet.
  std::atomic<bool> stop{false};
  std::atomic<int> cycles{0};
  std::thread refresher([&] {
    for (int i = 0; !stop.load(std::memory_order_relaxed); ++i) {
      // The mute of the expansion unit's first strip flips, so its LED goes out at every refresh.
      host_.Mixer().SetParamValue({0, 8, 2, 0}, (i & 1) ? 1.0f : 0.0f);
      EXPECT_EQ(main->RefreshSurface(7, 0), S_OK);
      cycles.fetch_add(1, std::memory_order_relaxed);
    }
  });
  auto awaitCycles = [&](int count) {
    for (const int seen = cycles.load(std::memory_order_relaxed);
         cycles.load(std::memory_order_relaxed) < seen + count;)
      std::this_thread::yield();
  };
  for (int round = 0; round < 8; ++round) {
    ComPtr<IControlSurface> bank = CreateExpansionUnit();
    ASSERT_EQ(bank->Connect(host_.Unknown(), nullptr), S_OK);
    awaitCycles(2);
    bank->Disconnect();
    awaitCycles(2);
    bank.Reset();
  }
  stop.store(true, std::memory_order_relaxed);
  refresher.join();
  ASSERT_NE(GetHub(), nullptr);
  EXPECT_EQ(GetHub()->UnitCount(), 1);
  EXPECT_EQ(main->RefreshSurface(7, 0), S_OK);
  main->Disconnect();
}

}  // namespace
