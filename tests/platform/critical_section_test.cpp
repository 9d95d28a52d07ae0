// The re-entrant lock every object uses, on the platform's own lock (futex or critical section).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/critical_section.h"

namespace {

TEST(CriticalSection, ReentersAndKnowsItsOwnerAndIsFreeOnlyAfterTheLastLeave) {
  CriticalSection section;
  EXPECT_FALSE(section.HeldByThisThread());
  auto triedElsewhere = [&section] {
    bool had = false;
    std::thread other([&] {
      TryLockGuard attempt(section);
      had = attempt.OwnsLock();
      EXPECT_EQ(section.HeldByThisThread(), had);
    });
    other.join();
    return had;
  };
  {
    LockGuard outer(section);
    {
      LockGuard inner(section);
      TryLockGuard again(section);  // its own holder may always enter again
      EXPECT_TRUE(again.OwnsLock());
      EXPECT_TRUE(section.HeldByThisThread());
    }
    EXPECT_TRUE(section.HeldByThisThread());
    EXPECT_FALSE(triedElsewhere());
  }
  EXPECT_FALSE(section.HeldByThisThread());
  EXPECT_TRUE(triedElsewhere());
  EXPECT_FALSE(section.HeldByThisThread());
}

// Many threads fighting for one lock, nested entries included: every increment is kept, so the
// waiters that sleep are woken and nobody is inside twice.
TEST(CriticalSection, ExcludesUnderContention) {
  CriticalSection section;
  constexpr int kThreads = 8;
  constexpr int kRounds = 20000;
  int64_t counter = 0;  // guarded by section alone
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        LockGuard guard(section);
        if (inside.fetch_add(1) != 0) overlaps.fetch_add(1);
        {
          LockGuard nested(section);
          ++counter;
        }
        if (i % 64 == 0) std::this_thread::yield();  // let others queue up and sleep
        inside.fetch_sub(1);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(counter, int64_t{kThreads} * kRounds);
  EXPECT_EQ(overlaps.load(), 0);
  EXPECT_FALSE(section.HeldByThisThread());
}

}  // namespace
