// The host releases a unit from inside a call the module makes to it: whatever walk made the call
// must not touch the released unit's controls after they are gone. Every host call of each walk
// is tried in turn as the moment of the release (run under AddressSanitizer to see a stray read).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <ostream>

#include "platform/multimedia_timer.h"
#include "sim/hardware_input.h"
#include "sim/sim_host.h"
#include "sim/sim_stream.h"
#include "support/module_objects.h"

namespace {

constexpr int kKeyChannel = 16;
constexpr int kBankRight = 17;
constexpr int kRewind = 19;

// A main unit and an expansion unit on the simulated host, one of them released by the host at
// its `releaseAt`-th call (counted from Arm) of the walk under test.
class TwoUnits {
  // Every try starts from a context of its own, so it makes the same calls as the count; it goes
  // last, after the units and the host.
  ScopedTestContext context_;

 public:
  TwoUnits() : host_(ProjectLayout{40, 0, 2, 4}) {
    auto timer = std::make_unique<ManualTimer>();
    timer_ = timer.get();
    EXPECT_TRUE(GetHub()->Timer().ReplaceBackendForTesting(std::move(timer)));
    main_ = CreateMainUnit();
    bank_ = CreateExpansionUnit();
    EXPECT_EQ(main_->Connect(host_.Unknown(), nullptr), S_OK);
    EXPECT_EQ(bank_->Connect(host_.Unknown(), nullptr), S_OK);
  }
  ~TwoUnits() {
    host_.SetCallHook(nullptr);
    for (ComPtr<IControlSurface>* unit : {&main_, &bank_}) {
      if (!*unit) continue;
      (*unit)->Disconnect();
      unit->Reset();
    }
  }

  // Counts the host calls from now on; at call `releaseAt` (1-based) the host lets go of victim.
  void Arm(ComPtr<IControlSurface>& victim, int releaseAt) {
    calls_ = 0;
    host_.SetCallHook([this, &victim, releaseAt](HostMethod) {
      if (++calls_ == releaseAt && victim) victim.Reset();
    });
  }
  int Calls() const { return calls_; }

  SimHost host_;
  ManualTimer* timer_ = nullptr;
  ComPtr<IControlSurface> main_;
  ComPtr<IControlSurface> bank_;

 private:
  int calls_ = 0;
};

struct Walk {
  const char* name;
  // Which unit the host releases.
  bool releasesMain;
  // Brings the units to where the walk starts (not counted).
  std::function<void(TwoUnits&)> prepare;
  // The call whose host calls are counted; it goes through the unit that stays.
  std::function<void(TwoUnits&, IControlSurface& caller)> run;
};

void PrintTo(const Walk& walk, std::ostream* out) { *out << walk.name; }

std::vector<uint8_t> SavedSettings() {
  SimHost host;
  ComPtr<IControlSurface> main = CreateMainUnit();
  main->Connect(host.Unknown(), nullptr);
  // A bank other than the first, so that Load moves every strip of both units.
  main->MidiInShortMsg(HardwareInput::Press(kKeyChannel, kBankRight));
  main->RefreshSurface(7, 0);
  ComPtr<IPersistStream> persist;
  main->QueryInterface(IID_IPersistStream, persist.ReleaseAndGetAddressOfVoid());
  SimStream stream;
  persist->Save(&stream, FALSE);
  main->Disconnect();
  return stream.Bytes();
}

const Walk kWalks[] = {
    {"refresh", false, [](TwoUnits&) {},
     [](TwoUnits&, IControlSurface& caller) { caller.RefreshSurface(7, 0); }},
    {"input", false, [](TwoUnits& units) { units.main_->RefreshSurface(7, 0); },
     [](TwoUnits&, IControlSurface& caller) {
       caller.MidiInShortMsg(HardwareInput::Press(kKeyChannel, kBankRight));
       caller.MidiInShortMsg(HardwareInput::Release(kKeyChannel, kBankRight));
     }},
    {"tick", true,
     [](TwoUnits& units) { units.main_->MidiInShortMsg(HardwareInput::Press(kKeyChannel, kRewind)); },
     [](TwoUnits& units, IControlSurface&) {
       for (int i = 0; i < 60; ++i) units.timer_->Fire();
     }},
    {"load", false, [](TwoUnits&) {},
     [](TwoUnits&, IControlSurface& caller) {
       ComPtr<IPersistStream> persist;
       ASSERT_EQ(caller.QueryInterface(IID_IPersistStream, persist.ReleaseAndGetAddressOfVoid()), S_OK);
       SimStream stream(SavedSettings());
       persist->Load(&stream);
       caller.RefreshSurface(7, 0);
     }},
    {"status text", false, [](TwoUnits&) {},
     [](TwoUnits&, IControlSurface& caller) {
       char text[64];
       DWORD length = sizeof text;
       caller.GetStatusText(text, &length);
     }},
};

class ReleaseInsideCall : public FreshContext, public testing::WithParamInterface<Walk> {};

TEST_P(ReleaseInsideCall, TheWalkOutlivesNothingItReaches) {
  const Walk& walk = GetParam();
  int calls = 0;
  {
    TwoUnits dry;
    walk.prepare(dry);
    ComPtr<IControlSurface> none;
    dry.Arm(none, 0);
    walk.run(dry, *dry.main_.Get());
    calls = dry.Calls();
  }
  // Spread over the whole walk: every part of it is reached, each unit's controls among them.
  const int tries = std::min(calls, 64);
  for (int t = 0; t < tries; ++t) {
    const int releaseAt = 1 + t * calls / tries;
    SCOPED_TRACE(releaseAt);
    TwoUnits units;
    walk.prepare(units);
    ComPtr<IControlSurface>& victim = walk.releasesMain ? units.main_ : units.bank_;
    ComPtr<IControlSurface> stays = walk.releasesMain ? units.bank_ : units.main_;
    units.Arm(victim, releaseAt);
    walk.run(units, *stays.Get());
    units.host_.SetCallHook(nullptr);
    EXPECT_FALSE(victim) << "released at call " << releaseAt << " of " << calls;
    // Gone by the time the call returned, and the unit that stays works on.
    EXPECT_EQ(GetHub()->UnitCount(), 1);
    EXPECT_EQ(stays->RefreshSurface(7, 0), S_OK);
  }
}

INSTANTIATE_TEST_SUITE_P(Walks, ReleaseInsideCall, testing::ValuesIn(kWalks),
                         [](const testing::TestParamInfo<Walk>& walk) {
                           std::string name = walk.param.name;
                           for (char& c : name)
                             if (c == ' ') c = '_';
                           return name;
                         });

}  // namespace
