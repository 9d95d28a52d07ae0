#include "midi/refresh_listener.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "midi/midi_test_support.h"
#include "server/surface_hub.h"
#include "support/test_context.h"

namespace {

class CountingListener : public CRefreshListener {
 public:
  explicit CountingListener(DWORD mask, std::vector<CountingListener*>* log = nullptr)
      : CRefreshListener(mask, TestRefreshSet()), log_(log) {}
  HRESULT Refresh(DWORD flags, DWORD cookie) override {
    ++refreshes;
    lastFlags = flags;
    lastCookie = cookie;
    if (log_) log_->push_back(this);
    if (onRefresh) onRefresh();
    return S_OK;
  }
  int refreshes = 0;
  DWORD lastFlags = 0;
  DWORD lastCookie = 0;
  std::function<void()> onRefresh;

 private:
  std::vector<CountingListener*>* log_;
};

// Listeners moved from the context's set into one of the test's own.
class RefreshListenerTest : public testing::Test {
 protected:
  ScopedTestContext context_;
  CountingListener& Make(DWORD mask) {
    listeners_.push_back(std::make_unique<CountingListener>(mask, &order));
    Adopt(*listeners_.back());
    return *listeners_.back();
  }
  void Adopt(CRefreshListener& listener) {
    TestRefreshSet().Remove(&listener);
    set.Add(&listener);
  }

  CRefreshListenerSet set{*GetHub()};
  std::vector<CountingListener*> order;
  std::vector<std::unique_ptr<CountingListener>> listeners_;
};

TEST_F(RefreshListenerTest, ListenersJoinAndLeaveTheirSet) {
  const size_t before = TestRefreshSet().Count();
  {
    CountingListener listener(1);
    EXPECT_EQ(TestRefreshSet().Count(), before + 1);
  }
  EXPECT_EQ(TestRefreshSet().Count(), before);
}

TEST_F(RefreshListenerTest, MasksAndCookiesChooseWhoRefreshes) {
  struct Case {
    const char* name;
    DWORD flags;
    int cookieOf;  // index of the listener whose cookie is passed; -1 none, -2 a stale one
    bool pendingBefore[3];
    int refreshed[3];
    bool pendingAfter[3];
  };
  // Listeners: 0 and 1 answer mask 1 (bindings), 2 answers mask 2 (transport).
  const Case cases[] = {
      {"general bindings refresh", 1, -1, {true, false, true}, {1, 1, 0}, {false, false, true}},
      {"general transport refresh", 2, -1, {true, false, true}, {0, 0, 1}, {true, false, false}},
      {"both masks", 3, -1, {false, false, false}, {1, 1, 1}, {false, false, false}},
      {"own cookie while pending", 0, 0, {true, true, false}, {1, 0, 0}, {false, true, false}},
      {"own cookie while not pending", 0, 0, {false, true, false}, {0, 0, 0}, {false, true, false}},
      {"own cookie reaches a listener of another mask", 1, 2, {true, true, true}, {0, 0, 1}, {true, true, false}},
      {"a cookie of nobody", 1, -2, {true, true, true}, {0, 0, 0}, {true, true, true}},
      {"a cookie of nobody alone", 0, -2, {true, true, true}, {0, 0, 0}, {true, true, true}},
  };
  for (const Case& c : cases) {
    CRefreshListenerSet local{*GetHub()};
    std::vector<std::unique_ptr<CountingListener>> made;
    for (DWORD mask : {1u, 1u, 2u}) {
      made.push_back(std::make_unique<CountingListener>(mask));
      TestRefreshSet().Remove(made.back().get());
      local.Add(made.back().get());
    }
    DWORD stale;
    {
      // Gone from the set it was in: its cookie must find nothing there.
      CountingListener gone(1);
      TestRefreshSet().Remove(&gone);
      local.Add(&gone);
      stale = gone.GetCookie();
      local.Remove(&gone);
    }
    TestHost host(HostProject::Empty(), HostRefuses::kMidiOut);
    ASSERT_EQ(GetHub()->Connect(host.Unknown()), S_OK);
    for (int i = 0; i < 3; ++i)
      if (c.pendingBefore[i]) made[i]->RequestUpdate();
    const DWORD cookie = c.cookieOf >= 0 ? made[c.cookieOf]->GetCookie() : (c.cookieOf == -2 ? stale : 0);
    local.RefreshAll(c.flags, cookie);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(made[i]->refreshes, c.refreshed[i]) << c.name << " listener " << i;
      EXPECT_EQ(made[i]->IsPending(), c.pendingAfter[i]) << c.name << " listener " << i;
    }
    GetHub()->Disconnect();
  }
}

TEST_F(RefreshListenerTest, OneRequestAtATimeUntilTheHostAnswers) {
  CountingListener& listener = Make(1);
  TestHost host(HostProject::Empty(), HostRefuses::kMidiOut);
  ASSERT_EQ(GetHub()->Connect(host.Unknown()), S_OK);
  EXPECT_EQ(listener.RequestUpdate(), S_OK);
  EXPECT_EQ(listener.RequestUpdate(), S_FALSE);
  EXPECT_EQ(host.Requested(), std::vector<DWORD>{listener.GetCookie()});
  set.RefreshAll(0, listener.GetCookie());
  EXPECT_EQ(listener.refreshes, 1);
  EXPECT_EQ(listener.lastCookie, listener.GetCookie());
  EXPECT_EQ(listener.RequestUpdate(), S_OK);

  // A failed host call still counts as outstanding; a general refresh clears it.
  set.RefreshAll(1, 0);
  host.SetRequestResult(E_FAIL);
  EXPECT_EQ(listener.RequestUpdate(), E_FAIL);
  EXPECT_TRUE(listener.IsPending());
  EXPECT_EQ(listener.RequestUpdate(), S_FALSE);
  set.RefreshAll(1, 0);
  EXPECT_FALSE(listener.IsPending());
  GetHub()->Disconnect();
  EXPECT_EQ(host.References(), 0);

  // Without IHostRefresh the request fails and leaves nothing pending.
  EXPECT_EQ(listener.RequestUpdate(), E_UNEXPECTED);
  EXPECT_FALSE(listener.IsPending());
}

TEST_F(RefreshListenerTest, CookiesAreUniqueNonZeroIds) {
  std::set<DWORD> cookies;
  std::vector<std::unique_ptr<CountingListener>> many;
  for (int i = 0; i < 500; ++i) {
    many.push_back(std::make_unique<CountingListener>(1));
    const DWORD cookie = many.back()->GetCookie();
    EXPECT_NE(cookie, 0u);
    EXPECT_TRUE(cookies.insert(cookie).second);
  }
  // A cookie of a destroyed listener is never handed to a new one.
  const DWORD old = many.front()->GetCookie();
  many.clear();
  CountingListener fresh(1);
  EXPECT_EQ(cookies.count(fresh.GetCookie()), 0u);
  EXPECT_NE(fresh.GetCookie(), old);
}

TEST_F(RefreshListenerTest, WalkGoesInCreationOrderAndSkipsListenersRemovedOnTheWay) {
  CountingListener& first = Make(1);
  CountingListener& second = Make(1);
  CountingListener& third = Make(1);
  // Joined in another order than created.
  set.Remove(&first);
  set.Add(&first);
  first.onRefresh = [&] { set.Remove(&second); };
  set.RefreshAll(1, 0);
  EXPECT_EQ(order, (std::vector<CountingListener*>{&first, &third}));
  EXPECT_EQ(set.Count(), 2u);
  order.clear();
  set.RefreshAll(1, 0);
  EXPECT_EQ(order, (std::vector<CountingListener*>{&first, &third}));
}

TEST_F(RefreshListenerTest, RefreshOfAnUnchangedSurfaceAllocatesNothing) {
  std::vector<CountingListener*> made;
  for (int i = 0; i < 50; ++i) made.push_back(&Make(i % 3 == 0 ? 4 : 1));
  order.reserve(200);
  AllocationCounter counter;
  set.RefreshAll(1, 0);
  set.RefreshAll(4, made[1]->GetCookie());
  set.RefreshAll(0, 12345);
  EXPECT_EQ(counter.Count(), 0u);
}

}  // namespace

// The host's value a refresh reads, and a refresh request racing the refresh that clears the
// last one: either the request reaches the host or the refresh sees the value it was made for.
class RacingListener final : public CRefreshListener {
 public:
  explicit RacingListener(CRefreshListenerSet& set) : CRefreshListener(kRefreshBindings, set) {}
  HRESULT Refresh(DWORD, DWORD) override {
    seen = hostValue.load(std::memory_order_relaxed);
    return S_OK;
  }
  alignas(64) std::atomic<int> hostValue{0};
  int seen = -1;
};

class RefreshOnlyHost final : public HostAccess {
 public:
  explicit RefreshOnlyHost(IHostRefresh* refresh) : refresh_(refresh) {}
  ComPtr<IHostMixer> Mixer() override { return {}; }
  ComPtr<IHostTransport> Transport() override { return {}; }
  ComPtr<IHostCommands> Commands() override { return {}; }
  ComPtr<IHostKeyboard> Keyboard() override { return {}; }
  ComPtr<IHostRefresh> Refresh() override { return ComPtr<IHostRefresh>(refresh_); }

 private:
  IHostRefresh* refresh_;
};

TEST(RefreshRequest, ARequestMadeAfterAClearIsNeverLost) {
  TestHost fake(HostProject::Empty(), HostRefuses::kMidiOut);
  RefreshOnlyHost host(&fake);
  // Many short races, each started from a barrier with the two sides a little apart: where the
  // processor lets a load pass an earlier store, a reorder shows in a small share of them.
  constexpr int kRounds = 200000;
  std::atomic<int> arrived{0};
  std::atomic<int> outcome{0};
  CRefreshListenerSet set(host);
  RacingListener listener(set);
  auto meet = [&arrived](int r) {
    arrived.fetch_add(1, std::memory_order_acq_rel);
    while (arrived.load(std::memory_order_acquire) < 2 * r) {
    }
  };
  auto spin = [](int n) {
    for (volatile int i = 0; i < n; ++i) {
    }
  };
  int lost = 0;
  std::thread requester([&] {
    for (int r = 1; r <= kRounds; ++r) {
      meet(r);
      spin(r % 64);
      // The value changes on the host, then its refresh is asked for.
      listener.hostValue.store(r, std::memory_order_relaxed);
      const HRESULT asked = listener.RequestUpdate();
      outcome.store(asked == S_OK ? r : -r, std::memory_order_release);
    }
  });
  for (int r = 1; r <= kRounds; ++r) {
    // A request is outstanding from the round before; the host answers it now.
    if (!listener.IsPending()) listener.RequestUpdate();
    listener.seen = -1;
    meet(r);
    spin((r / 64) % 64);
    listener.OnRefresh(kRefreshBindings, listener.GetCookie());
    int seen;
    while ((seen = outcome.load(std::memory_order_acquire)) != r && seen != -r) {
    }
    if (seen == -r && listener.seen != r) ++lost;
  }
  requester.join();
  EXPECT_EQ(lost, 0) << "requests skipped while the refresh that cleared them missed their value";
}
