// Input on one thread while another refreshes: no refresh may keep the input path waiting for
// longer than one binding's work. Checked at every host call an unchanged refresh makes: a key
// press on another thread must get through while the refresh is inside that call.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "display/strip_display.h"
#include "params/state_ids.h"
#include "params/surface_state.h"
#include "sim/hardware_input.h"
#include "sim/sim_host.h"
#include "support/module_objects.h"

namespace {

constexpr int kAltChannel = 15;
constexpr int kAltController = 11;

class RefreshAndInput : public FreshContext {
 protected:
  ~RefreshAndInput() override {
    host_.SetCallHook(nullptr);
    main_->Disconnect();
    bank_->Disconnect();
  }

  SimHost host_{ProjectLayout{24, 0, 2, 4}};
  ComPtr<IControlSurface> main_ = CreateMainUnit();
  ComPtr<IControlSurface> bank_ = CreateExpansionUnit();
};

TEST_F(RefreshAndInput, AKeyPressGetsThroughWhileAnUnchangedRefreshCallsTheHost) {
  ASSERT_EQ(main_->Connect(host_.Unknown(), nullptr), S_OK);
  ASSERT_EQ(bank_->Connect(host_.Unknown(), nullptr), S_OK);
  RefreshPump(host_).Run({main_.Get(), bank_.Get()}, CStripDisplay::kWelcomeRefreshes + 1);

  const std::thread::id refreshThread = std::this_thread::get_id();
  int probed = 0;
  int held = 0;
  // A probe still waiting when its deadline passed; it finishes once the refresh lets go.
  std::vector<std::future<void>> stuck;
  host_.SetCallHook([&](HostMethod) {
    if (std::this_thread::get_id() != refreshThread || held > 0) return;
    ++probed;
    auto press = std::async(std::launch::async, [&] {
      main_->MidiInShortMsg(HardwareInput::Press(kAltChannel, kAltController));
      main_->MidiInShortMsg(HardwareInput::Release(kAltChannel, kAltController));
    });
    if (press.wait_for(std::chrono::seconds(5)) == std::future_status::ready) return;
    ++held;
    stuck.push_back(std::move(press));
  });
  for (IControlSurface* unit : {main_.Get(), bank_.Get()}) EXPECT_EQ(unit->RefreshSurface(7, 0), S_OK);
  // A probe that was held may still call the host: it ends before the hook goes.
  for (auto& press : stuck) press.wait();
  host_.SetCallHook(nullptr);

  EXPECT_GT(probed, 0);
  EXPECT_EQ(held, 0) << "a key press waited behind the refresh, in host call " << probed;
  EXPECT_EQ(GetHub()->FindState(STATE_ALT)->GetValue(), 0);
}

}  // namespace
