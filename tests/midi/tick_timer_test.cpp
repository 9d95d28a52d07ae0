/*
 * Checks how CTickTimer shares one periodic event among clients that each have their own period.
 * SetClient registers a client with a period in milliseconds and removes it with a period of 0;
 * the backend starts for the first client and stops when the last one leaves. The fixture puts a
 * ManualTimer underneath, so ticks happen only when a test fires them and the counts are exact.
 * The last test runs the system backend instead and has to wait in real time.
 */
#include "midi/tick_timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "midi/midi_test_support.h"
#include "platform/multimedia_timer.h"
#include "support/watchdog.h"

namespace {

// Counts its ticks, adds itself to an optional log shared between clients, then runs an optional
// action. The action is how a test calls back into the timer from inside OnTick.
class CountingClient : public CTickClient {
 public:
  explicit CountingClient(std::vector<CountingClient*>* log = nullptr, bool once = false)
      : CTickClient(TestCreationOrder()), log_(log) {
    oneShot = once ? 1 : 0;
  }
  void OnTick() override {
    ++ticks;
    if (log_) log_->push_back(this);
    if (action) action();
  }
  // Atomic because the system backend ticks on its own thread while the test thread polls the
  // count.
  std::atomic<int> ticks{0};
  std::function<void()> action;

 private:
  std::vector<CountingClient*>* log_;
};

class TickTimerTest : public testing::Test {
 protected:
  explicit TickTimerTest(uint16_t minimumPeriod = 1) {
    auto backend = std::make_unique<ManualTimer>(minimumPeriod);
    // The timer takes ownership of the backend on the next line, so this pointer is good only as
    // long as the timer lives.
    manual = backend.get();
    timer = std::make_unique<CTickTimer>(std::move(backend));
  }
  void Fire(int count) {
    for (int i = 0; i < count; ++i) manual->Fire();
  }

  ManualTimer* manual;
  std::unique_ptr<CTickTimer> timer;
};

TEST_F(TickTimerTest, PeriodsBecomeTicksOfTheResolution) {
  struct Case {
    uint16_t minimumPeriod;
    uint16_t resolution;
    WORD period;
    uint16_t ticks;
  };
  // The resolution is 10 ms or the backend's minimum period if that is longer. The period is
  // divided by it and rounded down, but never below one tick: 25 / 10 gives 2, 50 / 16 gives 3,
  // and 5 / 10 gives 1 instead of 0.
  const Case cases[] = {
      {1, 10, 5, 1},   {1, 10, 10, 1},  {1, 10, 20, 2},  {1, 10, 25, 2},       {10, 10, 30, 3},
      {16, 16, 10, 1}, {16, 16, 20, 1}, {16, 16, 50, 3}, {0, 10, 65535, 6553},
  };
  for (const Case& c : cases) {
    auto backend = std::make_unique<ManualTimer>(c.minimumPeriod);
    ManualTimer* raw = backend.get();
    CTickTimer local(std::move(backend));
    CountingClient client;
    EXPECT_EQ(local.SetClient(&client, c.period), S_OK);
    EXPECT_EQ(local.Resolution(), c.resolution);
    EXPECT_EQ(client.periodTicks, c.ticks) << c.minimumPeriod << "/" << c.period;
    // The event is always requested every 10 ms at the resolution.
    EXPECT_EQ(raw->delay, 10);
    EXPECT_EQ(raw->resolution, c.resolution);
    local.SetClient(&client, 0);
  }
}

TEST_F(TickTimerTest, ClientsFireOnTheirPeriodInCreationOrder) {
  std::vector<CountingClient*> fired;
  CountingClient every(&fired);
  CountingClient second(&fired);
  // Registered first although created second: the log below must follow creation, not
  // registration.
  timer->SetClient(&second, 20);
  timer->SetClient(&every, 10);
  EXPECT_TRUE(timer->IsRunning());
  EXPECT_EQ(manual->starts, 1);
  Fire(4);
  EXPECT_EQ(fired, (std::vector<CountingClient*>{&every, &every, &second, &every, &every, &second}));
}

TEST_F(TickTimerTest, RegisteringAgainRestartsTheCount) {
  CountingClient client;
  timer->SetClient(&client, 30);
  Fire(2);
  // Two of the three ticks have passed. Registering again sets the count back to three, so the
  // next two ticks stay silent and the third one fires; the backend is not started a second time.
  EXPECT_EQ(timer->SetClient(&client, 30), S_OK);
  Fire(2);
  EXPECT_EQ(client.ticks, 0);
  Fire(1);
  EXPECT_EQ(client.ticks, 1);
  EXPECT_EQ(manual->starts, 1);
}

TEST_F(TickTimerTest, RemovalResults) {
  CountingClient client;
  CountingClient stranger;
  EXPECT_EQ(timer->SetClient(nullptr, 10), E_POINTER);
  EXPECT_EQ(timer->SetClient(&stranger, 0), S_FALSE);
  EXPECT_FALSE(timer->IsRunning());
  timer->SetClient(&client, 10);
  // Removing a client that was never registered must not stop the timer for the one that is.
  EXPECT_EQ(timer->SetClient(&stranger, 0), S_FALSE);
  EXPECT_TRUE(timer->IsRunning());
  EXPECT_EQ(timer->SetClient(&client, 0), S_OK);
  EXPECT_FALSE(timer->IsRunning());
  EXPECT_FALSE(manual->IsRunning());
  EXPECT_EQ(manual->stops, 1);
}

TEST_F(TickTimerTest, OneShotFiresOnceThenLeavesAndStopsTheTimer) {
  CountingClient once(nullptr, true);
  timer->SetClient(&once, 20);
  Fire(1);
  EXPECT_EQ(once.ticks, 0);
  Fire(1);
  EXPECT_EQ(once.ticks, 1);
  EXPECT_FALSE(timer->IsRegistered(&once));
  EXPECT_FALSE(timer->IsRunning());
  EXPECT_FALSE(manual->Fire());
}

TEST_F(TickTimerTest, ClientsMayChangeTheSetFromInsideOnTick) {
  CountingClient first;
  CountingClient second;
  CountingClient third;
  // The last client leaving from inside its own OnTick stops the timer at the end of the tick.
  first.action = [&] { timer->SetClient(&first, 0); };
  timer->SetClient(&first, 10);
  Fire(1);
  EXPECT_FALSE(timer->IsRunning());
  EXPECT_EQ(manual->stops, 1);

  // Leaving and coming back within one tick keeps it running.
  first.action = [&] {
    timer->SetClient(&first, 0);
    timer->SetClient(&first, 10);
  };
  // The first part left this client unregistered, so it has to join again. Its total of 3 is one
  // tick from that part and two from here.
  timer->SetClient(&first, 10);
  Fire(2);
  EXPECT_TRUE(timer->IsRunning());
  EXPECT_EQ(first.ticks, 3);

  // A due client removed by an earlier one in the same tick is not called; one added is not due yet.
  first.action = [&] {
    timer->SetClient(&second, 0);
    timer->SetClient(&third, 10);
  };
  timer->SetClient(&second, 10);
  Fire(1);
  EXPECT_EQ(second.ticks, 0);
  EXPECT_EQ(third.ticks, 0);
  // With the action still set, first would register third again ahead of its turn and so restart
  // its count.
  first.action = nullptr;
  Fire(1);
  EXPECT_EQ(third.ticks, 1);
}

TEST_F(TickTimerTest, RefusedStartKeepsTheClientAndRetriesWithTheNextNewClient) {
  manual->RefuseStart(true);
  CountingClient client;
  CountingClient next;
  // The refusal does not show in the result, which is still S_OK; only IsRunning tells that no
  // ticks will come.
  EXPECT_EQ(timer->SetClient(&client, 10), S_OK);
  EXPECT_TRUE(timer->IsRegistered(&client));
  EXPECT_FALSE(timer->IsRunning());
  manual->RefuseStart(false);
  timer->SetClient(&client, 10);  // not a new client: no retry
  EXPECT_FALSE(timer->IsRunning());
  timer->SetClient(&next, 10);
  EXPECT_TRUE(timer->IsRunning());
  Fire(1);
  EXPECT_EQ(client.ticks, 1);
}

TEST_F(TickTimerTest, DestroyedClientLeavesTheTimer) {
  {
    CountingClient client;
    timer->SetClient(&client, 10);
  }
  EXPECT_EQ(timer->ClientCount(), 0u);
  EXPECT_FALSE(timer->IsRunning());
}

TEST_F(TickTimerTest, TicksAllocateNothing) {
  CountingClient a;
  CountingClient b(nullptr, true);
  CountingClient c;
  timer->SetClient(&a, 10);
  timer->SetClient(&b, 20);
  timer->SetClient(&c, 30);
  // Created after the registrations, so only the ticks are measured. Six of them cover a client
  // due each time, the one-shot leaving on the second, and the 30 ms client due on the third and
  // sixth.
  AllocationCounter counter;
  Fire(6);
  EXPECT_EQ(counter.Count(), 0u);
}

// The system backend: a thread on Linux, winmm on Windows.
TEST(SystemTickTimer, TicksOnItsOwnThreadAndNeverAfterStopOrDestruction) {
  std::atomic<int> late{0};
  std::atomic<bool> stopped{false};
  CountingClient client;
  client.action = [&] {
    if (stopped.load()) ++late;
  };
  auto timer = std::make_unique<CTickTimer>();
  ASSERT_EQ(timer->SetClient(&client, 10), S_OK);
  WaitUntil(std::chrono::seconds(5), [&] { return client.ticks >= 5; });
  EXPECT_GE(client.ticks, 5);
  timer->SetClient(&client, 0);  // waits for a tick in flight
  stopped = true;
  const int ticks = client.ticks;
  // Four periods long, enough for a timer that was still running to show up in the count.
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  EXPECT_EQ(client.ticks, ticks);

  // Removed from inside its own tick, then destroyed with another client running.
  CountingClient self;
  self.action = [&] { timer->SetClient(&self, 0); };
  CountingClient other;
  stopped = false;
  timer->SetClient(&self, 10);
  timer->SetClient(&other, 10);
  // Three ticks of the other client prove that the timer went on after self had left, so a count
  // of 1 for self means something.
  WaitUntil(std::chrono::seconds(5), [&] { return other.ticks >= 3; });
  EXPECT_EQ(self.ticks, 1);
  timer.reset();
  const int otherTicks = other.ticks;
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  EXPECT_EQ(other.ticks, otherTicks);
  EXPECT_EQ(late, 0);
}

}  // namespace
