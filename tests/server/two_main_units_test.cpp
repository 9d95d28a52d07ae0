// A host that opens the next project before it releases the last one holds two main units at
// once: both work, the first unit's lamps show the transport until that unit goes, and the one
// that goes takes only its own keys (and what they hold) with it.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "host/host_numbers.h"
#include "platform/multimedia_timer.h"
#include "sim/hardware_input.h"
#include "sim/sim_host.h"
#include "support/module_file.h"
#include "support/module_objects.h"

namespace {

constexpr int kModifierChannel = 15;
constexpr int kKeyChannel = 16;
constexpr int kShift = 13;
constexpr int kBankRight = 17;
constexpr int kStop = 21;
constexpr int kPlay = 22;

class TwoMainUnits : public FreshContext {
 protected:
  TwoMainUnits() : host_(ProjectLayout{40, 0, 2, 4}) {
    EXPECT_TRUE(GetHub()->Timer().ReplaceBackendForTesting(std::make_unique<ManualTimer>()));
    a_ = CreateMainUnit();
    EXPECT_EQ(a_->Connect(host_.Unknown(), nullptr), S_OK);
    a_->RefreshSurface(7, 0);
    // B connects before A is released.
    b_ = CreateMainUnit();
    EXPECT_EQ(b_->Connect(host_.Unknown(), nullptr), S_OK);
    Refresh();
  }
  ~TwoMainUnits() override {
    for (ComPtr<IControlSurface>* unit : {&a_, &b_, &c_})
      if (*unit) {
        (*unit)->Disconnect();
        unit->Reset();
      }
    EXPECT_EQ(host_.RefCount(), 0);
  }

  // A host's refresh: every unit that is left, in creation order.
  void Refresh() {
    for (ComPtr<IControlSurface>* unit : {&a_, &b_, &c_})
      if (*unit) (*unit)->RefreshSurface(7, 0);
  }
  static void Key(IControlSurface& unit, int controller) {
    unit.MidiInShortMsg(HardwareInput::Press(kKeyChannel, controller));
    unit.MidiInShortMsg(HardwareInput::Release(kKeyChannel, controller));
  }
  static void Shift(IControlSurface& unit, bool held) {
    unit.MidiInShortMsg(HardwareInput::ControlChange(kModifierChannel, kShift, held ? 127 : 0));
  }
  std::string Status(IControlSurface& unit) {
    char text[64] = {};
    DWORD length = sizeof text;
    EXPECT_EQ(unit.GetStatusText(text, &length), S_OK);
    return text;
  }
  bool Playing() { return host_.Transport().State(TransportState::kPlaying); }
  int Lamp(IControlSurface& unit, Lamp lamp) { return host_.Surface(&unit).Led(Leds::TransportLamp(lamp)); }

  // Transport keys, a fader, the bank keys and the display of one unit all reach the host.
  void ExpectPlayable(IControlSurface& unit) {
    Key(unit, kPlay);
    EXPECT_TRUE(Playing());
    Key(unit, kStop);
    EXPECT_FALSE(Playing());

    // The unit's first strip shows the track at the bank's start plus the unit's offset.
    auto firstTrack = [&] {
      return static_cast<DWORD>(GetHub()->GetBankStart()) + UnitOffsetOf(ComPtr<IControlSurface>(&unit));
    };
    const ParamKey volume{StripKind::kTrack, firstTrack(), ParamType::kVolume, 0};
    host_.Mixer().SetParamValue(volume, 0.0f);
    for (DWORD half : HardwareInput::FaderMove(0, 12000)) unit.MidiInShortMsg(half);
    EXPECT_GT(host_.Mixer().Param(volume), 0.5f);

    const std::string before = Status(unit);
    Key(unit, kBankRight);
    Refresh();
    EXPECT_NE(Status(unit), before);

    host_.Mixer().SetStripName(StripKind::kTrack, firstTrack(), "Moved");
    // Past the welcome text a new display shows first.
    for (int i = 0; i < 31; ++i) Refresh();
    EXPECT_NE(host_.Surface(&unit).Line(1).find("Moved"), std::string::npos) << host_.Surface(&unit).Render();
  }

  SimHost host_;
  ComPtr<IControlSurface> a_;
  ComPtr<IControlSurface> b_;
  ComPtr<IControlSurface> c_;
};

TEST_F(TwoMainUnits, BothWorkWhileTheFirstShowsTheTransport) {
  ExpectPlayable(*b_.Get());
  ExpectPlayable(*a_.Get());
  host_.Transport().SetState(TransportState::kPlaying, true);
  Refresh();
  EXPECT_EQ(Lamp(*a_.Get(), Lamp::Play), 127);
  EXPECT_EQ(Lamp(*b_.Get(), Lamp::Play), VirtualSurface::kNeverSent);
}

TEST_F(TwoMainUnits, TheFirstGoesAndTheLampsMoveToTheSecondAtOnce) {
  host_.Transport().SetState(TransportState::kPlaying, true);
  Refresh();
  a_->Disconnect();
  a_.Reset();
  // Shown on the spot, before any refresh.
  EXPECT_EQ(Lamp(*b_.Get(), Lamp::Play), 127);
  EXPECT_EQ(Lamp(*b_.Get(), Lamp::Stop), 0);
  host_.Transport().SetState(TransportState::kPlaying, false);
  Refresh();
  EXPECT_EQ(Lamp(*b_.Get(), Lamp::Play), 0);
  EXPECT_EQ(Lamp(*b_.Get(), Lamp::Stop), 127);
  ExpectPlayable(*b_.Get());
}

TEST_F(TwoMainUnits, TheSecondGoesAndTheFirstKeepsEverything) {
  b_->Disconnect();
  b_.Reset();
  ExpectPlayable(*a_.Get());
  host_.Transport().SetState(TransportState::kPlaying, true);
  Refresh();
  EXPECT_EQ(Lamp(*a_.Get(), Lamp::Play), 127);
}

TEST_F(TwoMainUnits, AHeldKeyGoesWithItsUnitOnly) {
  auto bankStep = [&](IControlSurface& unit) {
    const std::string before = Status(unit);
    Key(unit, kBankRight);
    Refresh();
    const std::string after = Status(unit);
    // "Tracks 1 - 8 - Master 1" to "Tracks 2 - 9 ..." is one strip, to "Tracks 9 - 16" eight.
    return std::stoi(after.substr(7)) - std::stoi(before.substr(7));
  };
  // B holds SHIFT and goes: nobody holds it any more.
  Shift(*b_.Get(), true);
  EXPECT_EQ(bankStep(*a_.Get()), 1);
  b_->Disconnect();
  b_.Reset();
  EXPECT_EQ(bankStep(*a_.Get()), 8);

  // A holds SHIFT when a unit that holds nothing goes: A still holds it.
  c_ = CreateMainUnit();
  ASSERT_EQ(c_->Connect(host_.Unknown(), nullptr), S_OK);
  Shift(*a_.Get(), true);
  c_->Disconnect();
  c_.Reset();
  EXPECT_EQ(bankStep(*a_.Get()), 1);

  // A goes with SHIFT held: the next project's unit starts with it up, and PLAY plays.
  a_->Disconnect();
  a_.Reset();
  c_ = CreateMainUnit();
  ASSERT_EQ(c_->Connect(host_.Unknown(), nullptr), S_OK);
  EXPECT_EQ(bankStep(*c_.Get()), 8);
  Key(*c_.Get(), kPlay);
  EXPECT_TRUE(Playing());
}

}  // namespace

namespace {

// The same through the built module file's exports, as a host loads it: the next project's main
// unit takes over the transport, the lamps and the bank keys when the last project's goes.
TEST(TwoMainUnitsOfTheModuleFile, TheNextProjectsUnitTakesOverWhenTheLastOneGoes) {
  ModuleFile module;
  ASSERT_TRUE(module.IsLoaded()) << module.Error();
  SimHost host(ProjectLayout{40, 0, 2, 4});
  ComPtr<IControlSurface> last;
  ComPtr<IControlSurface> next;
  ASSERT_EQ(module.Create(CLSID_ControlSurface, IID_IControlSurface, &last), S_OK);
  ASSERT_EQ(last->Connect(host.Unknown(), nullptr), S_OK);
  ASSERT_EQ(module.Create(CLSID_ControlSurface, IID_IControlSurface, &next), S_OK);
  ASSERT_EQ(next->Connect(host.Unknown(), nullptr), S_OK);
  host.Transport().SetState(TransportState::kPlaying, true);
  last->RefreshSurface(7, 0);
  next->RefreshSurface(7, 0);
  const LedAddress play = Leds::TransportLamp(Lamp::Play);
  EXPECT_EQ(host.Surface(last.Get()).Led(play), 127);
  EXPECT_EQ(host.Surface(next.Get()).Led(play), VirtualSurface::kNeverSent);

  last->Disconnect();
  last.Reset();
  EXPECT_EQ(host.Surface(next.Get()).Led(play), 127);
  next->MidiInShortMsg(HardwareInput::Press(kKeyChannel, kStop));
  EXPECT_FALSE(host.Transport().State(TransportState::kPlaying));
  next->MidiInShortMsg(HardwareInput::Press(kKeyChannel, kBankRight));
  next->RefreshSurface(7, 0);
  char text[64] = {};
  DWORD length = sizeof text;
  ASSERT_EQ(next->GetStatusText(text, &length), S_OK);
  EXPECT_STREQ(text, "Tracks 9 - 16 - Master 1");
  next->Disconnect();
  next.Reset();
  EXPECT_EQ(host.RefCount(), 0);
  EXPECT_EQ(module.CanUnloadNow(), S_OK);
}

}  // namespace
