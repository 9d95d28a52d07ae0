// Fixtures for the state and binding tests: a unit stand-in whose output lands on a virtual
// surface of the simulated host, hardware-like message templates, and a test that connects the
// hub to a simulated host and puts every shared state back afterwards.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "midi/midi_input_router.h"
#include "midi/midi_message.h"
#include "midi/midi_owner.h"
#include "params/control_owner.h"
#include "midi/refresh_listener.h"
#include "params/state_registry.h"
#include "params/surface_state.h"
#include "server/surface_hub.h"
#include "sim/hardware_input.h"
#include "sim/sim_host.h"
#include "support/case_name.h"
#include "support/message_builders.h"
#include "support/test_context.h"

// The MIDI side of a unit: its router, and output decoded by a virtual surface.
class TestUnit final : public CControlOwner {
 public:
  explicit TestUnit(VirtualSurface& surface) : surface_(surface) {}
  HRESULT SendShort(DWORD message) override {
    surface_.OnShort(message);
    return S_OK;
  }
  HRESULT SendLong(DWORD length, const BYTE* bytes) override {
    surface_.OnLong(bytes, length);
    return S_OK;
  }
  CMidiInputRouter& Router() override { return router_; }
  HostAccess& Host() override { return *GetHub(); }
  CRefreshListenerSet& Refreshes() override { return TestRefreshSet(); }
  CStateRegistry& States() override { return TestRegistry(); }
  CStripResetChannel& StripResets() override { return TestStripResets(); }

  void Play(DWORD message) { router_.OnShortMessage(message); }
  template <size_t N>
  void Play(const std::array<DWORD, N>& messages) {
    for (DWORD message : messages) router_.OnShortMessage(message);
  }

 private:
  VirtualSurface& surface_;
  CMidiInputRouter router_;
};

// Records every notification it receives.
class RecordingObserver : public CStateObserver {
 public:
  RecordingObserver() : CStateObserver(TestRegistry()) {}
  ~RecordingObserver() override { UnsubscribeAll(); }
  int32_t OnStateChanged(int32_t id, int32_t value) override {
    seen.emplace_back(id, value);
    return 0;
  }
  std::vector<std::pair<int32_t, int32_t>> seen;
};

inline CStateRegistry& Registry() { return TestRegistry(); }
inline CSurfaceState& HubState(int32_t id) { return *GetHub()->FindState(id); }
inline void RefreshAll(DWORD flags, DWORD cookie = 0) { TestRefreshSet().RefreshAll(flags, cookie); }

// Saves the values (and the plain states' ranges) of the shared states and puts them back.
// Bank states go back by clamping, so they end at 0 once the hub has no mixer.
class StateSnapshot {
 public:
  void Capture() {
    saved_.clear();
    for (CSurfaceState* state : Registry().States())
      saved_.push_back({state, state->GetValue(), state->RangeMin(), state->RangeMax()});
  }
  void Restore() {
    for (const Saved& saved : saved_) {
      if (dynamic_cast<CBankState*>(saved.state)) {
        saved.state->SetValue(saved.value);
        continue;
      }
      saved.state->SetRange(std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
      saved.state->SetValue(saved.value);
      saved.state->SetRange(saved.rangeMin, saved.rangeMax);
    }
  }

 private:
  struct Saved {
    CSurfaceState* state;
    int32_t value;
    int32_t rangeMin;
    int32_t rangeMax;
  };
  std::vector<Saved> saved_;
};

// The hub connected to a simulated host for the length of one test.
class HostedTest : public ::testing::Test {
 protected:
  explicit HostedTest(const ProjectLayout& layout = {8, 2, 1, 2}) : host_(layout), unit_(host_.Surface(UnitId())) {}

  // First, so that it outlives everything the test builds in it.
  ScopedTestContext context_;

  void SetUp() override {
    snapshot_.Capture();
    ASSERT_EQ(GetHub()->Connect(host_.Unknown()), S_OK);
    Registry().ApplyStaged();  // whatever earlier work left staged
    host_.ClearLogs();
  }

  void TearDown() override {
    Registry().ApplyStaged();
    GetHub()->Disconnect();
    snapshot_.Restore();
    Registry().ApplyStaged();
    EXPECT_EQ(host_.RefCount(), 0);
  }

  // What a host does with the refresh requests it received: one refresh per cookie.
  void AnswerRequests() {
    for (DWORD cookie : host_.Refresh().TakePending()) RefreshAll(0, cookie);
  }

  VirtualSurface& Surface() { return host_.Surface(UnitId()); }
  IUnknown* UnitId() { return reinterpret_cast<IUnknown*>(&unitTag_); }

  SimHost host_;
  int unitTag_ = 0;
  TestUnit unit_;
  StateSnapshot snapshot_;
};
