// The hot paths allocate nothing: a MIDI message reaching a binding or a state action (with its
// notification and staging), and a refresh of an unchanged binding. The host answers fixed values
// and allocates nothing itself, so every allocation counted is the module's.
#include <gtest/gtest.h>

#include <memory>

#include "midi/midi_test_support.h"
#include "params/binding_variants.h"
#include "params_fixture.h"

namespace {

// A unit whose output goes nowhere (a virtual surface would allocate to log it).
class QuietUnit final : public CMidiOwner {
 public:
  HRESULT SendShort(DWORD) override { return ++sent, S_OK; }
  HRESULT SendLong(DWORD, const BYTE*) override { return ++sent, S_OK; }
  CMidiInputRouter& Router() override { return router_; }
  HostAccess& Host() override { return *GetHub(); }
  CRefreshListenerSet& Refreshes() override { return TestRefreshSet(); }
  void Play(DWORD message) { router_.OnShortMessage(message); }
  void Play(const std::array<DWORD, 2>& messages) {
    for (DWORD message : messages) router_.OnShortMessage(message);
  }
  int sent = 0;

 private:
  CMidiInputRouter router_;
};

// Rebinds on every change, as a strip does.
class Rebinding : public CStateObserver {
 public:
  explicit Rebinding(CParamBinding& binding) : CStateObserver(TestRegistry()), binding_(binding) {}
  ~Rebinding() override { UnsubscribeAll(); }
  int32_t OnStateChanged(int32_t, int32_t value) override {
    binding_.Bind(0, 1, value ? 1 : 0, 0);
    Registry().Stage(43, value);
    return 0;
  }

 private:
  CParamBinding& binding_;
};

TEST(HotPaths, InputAndUnchangedRefreshAllocateNothing) {
  ScopedTestContext context;
  StateSnapshot snapshot;
  snapshot.Capture();
  TestHost host(HostProject::Flat(), HostRefuses::kMidiOut);
  ASSERT_EQ(GetHub()->Connect(host.Unknown()), S_OK);
  Registry().ApplyStaged();
  {
    QuietUnit unit;
    auto faderMsg = MakeFader(unit, 1);
    auto touchMsg = MakeControl(unit, 16, 113);
    auto key = MakeControl(unit, 15, 13);
    CFaderBinding fader(TestRefreshSet(), faderMsg.get(), faderMsg.get(), touchMsg.get(), 127, touchMsg.get(), 0);
    fader.Bind(0, 1, 0, 0);
    CSurfaceState shift(42, 0, TestRegistry());
    CSurfaceState follower(43, 0, TestRegistry());
    follower.SetRange(0, 1);
    shift.AddAction(key.get(), 127, 1, true);
    shift.AddAction(key.get(), 0, 0, true);
    Rebinding rebinding(fader);
    rebinding.Subscribe(42);
    RefreshAll(1);
    // One round first, so that anything built lazily is built.
    unit.Play(HardwareInput::FaderMove(1, 100));
    unit.Play(HardwareInput::Press(15, 13));
    unit.Play(HardwareInput::Release(15, 13));
    RefreshAll(1);

    AllocationCounter counter;
    for (int i = 0; i < 4; ++i) {
      unit.Play(HardwareInput::FaderTouch(1, true));
      unit.Play(HardwareInput::FaderMove(1, 1000 * i));
      unit.Play(HardwareInput::FaderTouch(1, false));
      unit.Play(HardwareInput::Press(15, 13));
      unit.Play(HardwareInput::Release(15, 13));
      RefreshAll(0, fader.GetCookie());
      RefreshAll(1);
    }
    EXPECT_EQ(counter.Count(), 0u);
    EXPECT_EQ(host.Count(CountedCall::SetParam), 5u);
    EXPECT_GT(unit.sent, 0);
    EXPECT_EQ(follower.GetValue(), 0);
    shift.RemoveActions();
  }
  GetHub()->Disconnect();
  snapshot.Restore();
  Registry().ApplyStaged();
}

}  // namespace
