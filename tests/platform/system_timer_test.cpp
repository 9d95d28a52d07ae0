// The system's periodic event itself (a thread on Linux, winmm on Windows), unforced.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "platform/multimedia_timer.h"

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
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!owner.destroyed && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_TRUE(owner.destroyed);
  // Time for the event's thread to come back from the callback and find the timer gone.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(owner.calls, 1);
}

}  // namespace
