// A main unit created through the class factory and connected to the simulated host, with the
// process's tick timer driven by hand, and the keys of the hardware to play it.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "midi/tick_timer.h"
#include "params/surface_state.h"
#include "platform/multimedia_timer.h"
#include "sim/hardware_input.h"
#include "sim/sim_host.h"
#include "support/module_objects.h"

class MainUnitOnHost : public FreshContext {
 protected:
  // Channels of the keys as printed on the hardware.
  static constexpr int kModifierChannel = 15;
  static constexpr int kKeyChannel = 16;
  static constexpr int kShift = 13;  // channel 15
  static constexpr int kCtrl = 14;   // channel 15
  static constexpr int kOption = 26;
  static constexpr int kFine = 123;
  static constexpr int kBankLeft = 16;
  static constexpr int kBankRight = 17;

  explicit MainUnitOnHost(ProjectLayout layout = {24, 0, 2, 4}) : host_(layout) {
    auto timer = std::make_unique<ManualTimer>();
    timer_ = timer.get();
    EXPECT_TRUE(GetHub()->Timer().ReplaceBackendForTesting(std::move(timer)));
    main_ = CreateMainUnit();
  }
  ~MainUnitOnHost() override {
    if (main_) {
      main_->Disconnect();
      main_.Reset();
    }
    EXPECT_EQ(host_.RefCount(), 0);
  }

  void Connect() { ASSERT_EQ(main_->Connect(host_.Unknown(), nullptr), S_OK); }
  void Send(DWORD message) { main_->MidiInShortMsg(message); }
  void Press(int controller, int channel = kKeyChannel) { Send(HardwareInput::Press(channel, controller)); }
  void Release(int controller, int channel = kKeyChannel) { Send(HardwareInput::Release(channel, controller)); }
  void Key(int controller, int channel = kKeyChannel) {
    Press(controller, channel);
    Release(controller, channel);
  }
  // Holds or lets go of SHIFT, CTRL and OPTION.
  void Modifiers(bool shift, bool ctrl, bool option) {
    Send(HardwareInput::ControlChange(kModifierChannel, kShift, shift ? 127 : 0));
    Send(HardwareInput::ControlChange(kModifierChannel, kCtrl, ctrl ? 127 : 0));
    Send(HardwareInput::ControlChange(kKeyChannel, kOption, option ? 127 : 0));
  }
  void Tick(int count = 1) {
    for (int i = 0; i < count; ++i) timer_->Fire();
  }
  // One general host refresh of the unit.
  void Refresh(DWORD flags = RefreshPump::kAllFlags) { main_->RefreshSurface(flags, 0); }
  int32_t State(int32_t id) { return GetHub()->FindState(id)->GetValue(); }
  VirtualSurface& Surface() { return host_.Surface(main_.Get()); }
  int Led(const LedAddress& address) { return Surface().Led(address); }

  SimHost host_;
  ManualTimer* timer_ = nullptr;
  ComPtr<IControlSurface> main_;
};
