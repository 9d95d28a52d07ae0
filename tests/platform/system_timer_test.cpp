// The system's periodic event itself (a thread on Linux, winmm on Windows), unforced.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "platform/multimedia_timer.h"
#include "support/allocation_counter.h"
#include "support/watchdog.h"

namespace {

struct SelfDestroying {
  std::unique_ptr<MultimediaTimer> timer;
  std::atomic<int> calls{0};
  std::atomic<bool> destroyed{false};

  static void OnEvent(void* context) {
    auto* self = static_cast<SelfDestroying*>(context);
    ++self->calls;
    self->timer.reset();
    self->destroyed = true;
  }
};

TEST(SystemTimer, MayBeDestroyedFromInsideItsOwnCallback) {
  SelfDestroying owner;
  owner.timer = CreateSystemTimer();
  ASSERT_TRUE(owner.timer->Start(5, 1, &SelfDestroying::OnEvent, &owner));
  ASSERT_TRUE(WaitUntil(std::chrono::seconds(5), [&] { return owner.destroyed.load(); }));
  // Time for the event's thread to come back from the callback and find the timer gone.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(owner.calls, 1);
}

struct Counting {
  std::atomic<int> calls{0};
  static void OnEvent(void* context) { ++static_cast<Counting*>(context)->calls; }

  bool WaitFor(int atLeast) const {
    return WaitUntil(std::chrono::seconds(5), [&] { return calls >= atLeast; });
  }
};

// A repeat key starts and stops the event from the MIDI input thread, so neither allocates;
// once Stop returns no callback runs, and the event starts again as often as asked.
TEST(SystemTimer, StartsAndStopsAgainWithoutAllocatingOrFiringAfterStop) {
  Counting counting;
  std::unique_ptr<MultimediaTimer> timer = CreateSystemTimer();
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    const int before = counting.calls;
    size_t allocations = 0;
    {
      AllocationCounter counter;
      ASSERT_TRUE(timer->Start(1, 1, &Counting::OnEvent, &counting));
      // Starting a running event restarts it.
      ASSERT_TRUE(timer->Start(1, 1, &Counting::OnEvent, &counting));
      allocations = counter.Count();
    }
    EXPECT_TRUE(timer->IsRunning());
    EXPECT_TRUE(counting.WaitFor(before + 3));
    {
      AllocationCounter counter;
      timer->Stop();
      allocations += counter.Count();
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_FALSE(timer->IsRunning());
    const int stopped = counting.calls;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(counting.calls, stopped);
  }
}

}  // namespace
