// The hot paths allocate nothing: a MIDI message reaching a binding or a state action (with its
// notification and staging), and a refresh of an unchanged binding. The host here is a fixed one
// that allocates nothing itself, so every allocation counted is the module's.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "midi/midi_test_support.h"
#include "params/binding_variants.h"
#include "params_fixture.h"

namespace {

class FixedHost final : public IHostCommands,
                        public IHostMixer,
                        public IHostTransport,
                        public IHostKeyboard,
                        public IHostRefresh {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (SameGuid(iid, IID_IHostCommands)) *object = static_cast<IHostCommands*>(this);
    if (SameGuid(iid, IID_IHostMixer)) *object = static_cast<IHostMixer*>(this);
    if (SameGuid(iid, IID_IHostTransport)) *object = static_cast<IHostTransport*>(this);
    if (SameGuid(iid, IID_IHostKeyboard)) *object = static_cast<IHostKeyboard*>(this);
    if (SameGuid(iid, IID_IHostRefresh)) *object = static_cast<IHostRefresh*>(this);
    if (SameGuid(iid, IID_IUnknown)) *object = static_cast<IHostMixer*>(this);
    return *object ? S_OK : E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }

  HRESULT STDMETHODCALLTYPE GetCommandCount(DWORD* count) override { return *count = 0, S_OK; }
  HRESULT STDMETHODCALLTYPE GetCommandInfo(DWORD, DWORD*, LPSTR, DWORD*) override { return E_INVALIDARG; }
  HRESULT STDMETHODCALLTYPE DoCommand(DWORD) override { return S_OK; }

  HRESULT STDMETHODCALLTYPE GetStripCount(DWORD, DWORD* count) override { return *count = 8, S_OK; }
  HRESULT STDMETHODCALLTYPE GetStripName(DWORD, DWORD, LPSTR, DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Unused3() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetParamName(DWORD, DWORD, DWORD, DWORD, LPSTR, DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetParam(DWORD, DWORD, DWORD, DWORD, float set, DWORD) override {
    ++sets;
    value = set;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetParam(DWORD, DWORD, DWORD type, DWORD, float* out) override {
    *out = type == 13 ? 0.0f : value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetParamText(DWORD, DWORD, DWORD, DWORD, float, LPSTR, DWORD*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE TouchParam(DWORD, DWORD, DWORD, DWORD, BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetArm(DWORD, DWORD, DWORD, DWORD, BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetArm(DWORD, DWORD, DWORD, DWORD, BOOL* flag) override { return *flag = FALSE, S_OK; }

  HRESULT STDMETHODCALLTYPE SetTransportState(DWORD, BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetTransportState(DWORD, BOOL* flag) override { return *flag = FALSE, S_OK; }
  HRESULT STDMETHODCALLTYPE SetTime(DWORD, HostTimeRecord*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetTime(DWORD, HostTimeRecord* time) override {
    std::memset(time, 0, sizeof *time);
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE SendKey(DWORD, DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE KeyboardCommand(DWORD) override { return S_OK; }

  HRESULT STDMETHODCALLTYPE Unused1() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Unused2() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RequestRefresh(DWORD cookie) override { return lastCookie = cookie, S_OK; }
  HRESULT STDMETHODCALLTYPE RequestFullRefresh(DWORD) override { return S_OK; }

  float value = 0.5f;
  int sets = 0;
  DWORD lastCookie = 0;
};

// A unit whose output goes nowhere (a virtual surface would allocate to log it).
class QuietUnit final : public CMidiOwner {
 public:
  HRESULT SendShort(DWORD) override { return ++sent, S_OK; }
  HRESULT SendLong(DWORD, const BYTE*) override { return ++sent, S_OK; }
  CMidiInputRouter& Router() override { return router_; }
  HostAccess& Host() override { return *GetHub(); }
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
  explicit Rebinding(CParamBinding& binding) : binding_(binding) {}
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
  StateSnapshot snapshot;
  snapshot.Capture();
  FixedHost host;
  ASSERT_EQ(GetHub()->Connect(static_cast<IHostMixer*>(&host)), S_OK);
  Registry().ApplyStaged();
  {
    QuietUnit unit;
    auto faderMsg = MakeFader(unit, 1);
    auto touchMsg = MakeControl(unit, 16, 113);
    auto key = MakeControl(unit, 15, 13);
    CFaderBinding fader(*GetHub(), faderMsg.get(), faderMsg.get(), touchMsg.get(), 127, touchMsg.get(), 0);
    fader.Bind(0, 1, 0, 0);
    CSurfaceState shift(42, 0);
    CSurfaceState follower(43, 0);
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
    EXPECT_EQ(host.sets, 5);
    EXPECT_GT(unit.sent, 0);
    EXPECT_EQ(follower.GetValue(), 0);
    shift.RemoveActions();
  }
  GetHub()->Disconnect();
  snapshot.Restore();
  Registry().ApplyStaged();
}

}  // namespace
