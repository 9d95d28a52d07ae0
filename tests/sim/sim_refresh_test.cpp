/*
 * Checks the simulated refresh requests and the pump that answers them. Requests enter through
 * IHostRefresh and wait in host.Refresh() as cookies. RefreshPump takes them, calls RefreshSurface
 * on each unit for each cookie, and ends a cycle with a general refresh whose cookie is 0.
 * RecordingSurface stands in for a unit and keeps the flags and cookie of each call, so the tests
 * compare whole call sequences.
 */
#include "sim/sim_refresh.h"

#include <gtest/gtest.h>

#include <atomic>
#include <utility>
#include <vector>

#include "host_query.h"

namespace {

// Records how the host calls it; optionally asks for more refreshes from inside RefreshSurface.
class RecordingSurface : public IControlSurface {
 public:
  // The pointer is kept without a reference, so the caller's ComPtr must outlive this object.
  explicit RecordingSurface(IHostRefresh* refresh = nullptr) : refresh_(refresh) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // The count is only for the tests to read. Reaching 0 deletes nothing, because these objects
  // live on the stack. It is atomic because a test reads it while the pump's thread is running.
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs_; }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetStatusText(LPSTR, DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE MidiInShortMsg(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE MidiInLongMsg(DWORD, BYTE*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Connect(IUnknown*, HWND) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Disconnect() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE RefreshSurface(DWORD flags, DWORD cookie) override {
    calls.emplace_back(flags, cookie);
    // Cookie 1 asks for 2 and 2 asks for 3, where the chain stops, so draining comes to an end.
    // Cookie 0 marks a general refresh and asks for nothing.
    if (refresh_ && cookie != 0 && cookie < 3) refresh_->RequestRefresh(cookie + 1);
    return result;
  }
  HRESULT STDMETHODCALLTYPE GetNoEchoMask(WORD*, BOOL*) override { return E_NOTIMPL; }

  std::vector<std::pair<DWORD, DWORD>> calls;
  HRESULT result = S_OK;
  std::atomic<ULONG> refs_{0};

 private:
  IHostRefresh* refresh_;
};

using Calls = std::vector<std::pair<DWORD, DWORD>>;

TEST(SimRefresh, KeepsEveryRequestAndEachPendingCookieOnce) {
  SimHost host;
  ComPtr<IHostRefresh> refresh = QueryHost<IHostRefresh>(host, IID_IHostRefresh);
  for (DWORD cookie : {5u, 9u, 5u}) EXPECT_EQ(refresh->RequestRefresh(cookie), S_OK);
  EXPECT_EQ(refresh->RequestFullRefresh(0), S_OK);
  // Three requests are logged, but the second 5 joins the one still waiting. Pending cookies keep
  // the order in which they were first asked for.
  EXPECT_EQ(host.Refresh().RequestLog(), (std::vector<DWORD>{5, 9, 5}));
  EXPECT_EQ(host.Refresh().Pending(), (std::vector<DWORD>{5, 9}));
  EXPECT_EQ(host.Refresh().FullRefreshCount(), 1u);
  EXPECT_EQ(host.Refresh().TakePending(), (std::vector<DWORD>{5, 9}));
  EXPECT_TRUE(host.Refresh().Pending().empty());
}

TEST(RefreshPump, AnswersCookiesThenRefreshesEveryUnit) {
  SimHost host;
  ComPtr<IHostRefresh> refresh = QueryHost<IHostRefresh>(host, IID_IHostRefresh);
  RecordingSurface first;
  RecordingSurface second;
  refresh->RequestRefresh(0x11);
  refresh->RequestRefresh(0x22);
  RefreshPump pump(host);
  // Two cycles: the first answers both cookies and then refreshes in general, the second has only
  // the general refresh left. That makes 4 calls for each of 2 units, 8 in all.
  pump.Run({&first, &second}, 2);
  EXPECT_EQ(first.calls, (Calls{{0, 0x11}, {0, 0x22}, {0xFFFFFFFF, 0}, {0xFFFFFFFF, 0}}));
  EXPECT_EQ(second.calls, first.calls);
  EXPECT_EQ(pump.CallCount(), 8u);

  first.calls.clear();
  pump.SetGeneralFlags(7);
  pump.Step({&first});
  EXPECT_EQ(first.calls, (Calls{{7, 0}}));
}

TEST(RefreshPump, RequestsMadeWhileRefreshingWaitForTheNextCycle) {
  SimHost host;
  ComPtr<IHostRefresh> refresh = QueryHost<IHostRefresh>(host, IID_IHostRefresh);
  RecordingSurface unit(refresh.Get());
  refresh->RequestRefresh(1);
  RefreshPump pump(host, 1);
  // Cookie 2 is requested while cookie 1 is being answered. It stays pending and does not extend
  // this cycle, which ends with the general flags of 1 given to the constructor.
  pump.Step({&unit});
  EXPECT_EQ(unit.calls, (Calls{{0, 1}, {1, 0}}));
  EXPECT_EQ(host.Refresh().Pending(), std::vector<DWORD>{2});

  unit.calls.clear();
  // Unlike Step, this goes on until no cookie is left, including cookie 3 requested on the way,
  // and makes no general refresh.
  pump.DrainCookies({&unit});
  EXPECT_EQ(unit.calls, (Calls{{0, 2}, {0, 3}}));
  EXPECT_TRUE(host.Refresh().Pending().empty());
}

TEST(RefreshPump, CountsFailedRefreshesButNotFalse) {
  SimHost host;
  RecordingSurface unit;
  RefreshPump pump(host);
  // S_FALSE is a success code, so of the two steps only the second adds to the failures.
  unit.result = S_FALSE;
  pump.Step({&unit});
  unit.result = E_UNEXPECTED;
  pump.Step({&unit});
  EXPECT_EQ(pump.FailureCount(), 1u);
}

TEST(RefreshPump, BackgroundThreadHoldsTheUnitsWhileItRuns) {
  SimHost host;
  RecordingSurface unit;
  RefreshPump pump(host);
  // The pump holds one reference to the unit from Start until Stop. Waiting for three calls first
  // shows that the thread is really at work when the count is read.
  pump.Start({&unit}, std::chrono::milliseconds(1));
  while (pump.CallCount() < 3) std::this_thread::yield();
  EXPECT_EQ(unit.refs_.load(), 1u);
  pump.Stop();
  EXPECT_EQ(unit.refs_.load(), 0u);
}

}  // namespace
