// The periodic event on a thread of our own.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "../multimedia_timer.h"

namespace {

// What the thread uses, shared with it: a timer destroyed from inside its own callback leaves
// the thread a live mutex and stop flag to find when the callback returns.
struct TimerThreadState {
  // Guards everything below.
  std::mutex lock;
  std::condition_variable wake;
  std::thread thread;
  bool stop = true;
  std::chrono::milliseconds delay{10};
  MultimediaTimer::Callback callback = nullptr;
  void* context = nullptr;
};

class ThreadTimer final : public MultimediaTimer {
 public:
  ~ThreadTimer() override {
    Stop();
    // Destroyed from inside its own callback: the thread cannot join itself, so it goes on
    // alone and ends as soon as the callback returns.
    std::lock_guard<std::mutex> guard(state_->lock);
    if (state_->thread.joinable()) state_->thread.detach();
  }

  uint16_t MinimumPeriod() override { return 1; }

  bool Start(uint16_t delayMs, uint16_t, Callback callback, void* context) override {
    TimerThreadState& s = *state_;
    std::unique_lock<std::mutex> guard(s.lock);
    if (s.thread.joinable() && s.thread.get_id() == std::this_thread::get_id()) {
      // Restarted from inside the callback: this thread simply goes on.
      s.stop = false;
      Configure(delayMs, callback, context);
      return true;
    }
    if (s.thread.joinable()) {
      s.stop = true;
      s.wake.notify_all();
      std::thread old = std::move(s.thread);
      guard.unlock();
      old.join();
      guard.lock();
    }
    s.stop = false;
    Configure(delayMs, callback, context);
    try {
      s.thread = std::thread(&ThreadTimer::Run, state_);
    } catch (const std::system_error&) {
      s.stop = true;
      return false;
    }
    return true;
  }

  void Stop() override {
    TimerThreadState& s = *state_;
    std::unique_lock<std::mutex> guard(s.lock);
    if (!s.thread.joinable()) return;
    s.stop = true;
    s.wake.notify_all();
    // From inside the callback the thread ends once the callback returns.
    if (s.thread.get_id() == std::this_thread::get_id()) return;
    std::thread old = std::move(s.thread);
    guard.unlock();
    old.join();
  }

  bool IsRunning() override {
    std::lock_guard<std::mutex> guard(state_->lock);
    return state_->thread.joinable() && !state_->stop;
  }

 private:
  void Configure(uint16_t delayMs, Callback callback, void* context) {
    state_->delay = std::chrono::milliseconds(delayMs > 0 ? delayMs : 1);
    state_->callback = callback;
    state_->context = context;
  }

  // Holds its own reference to the state: the timer object may be gone when a callback returns.
  static void Run(std::shared_ptr<TimerThreadState> state) {
    TimerThreadState& s = *state;
    std::unique_lock<std::mutex> guard(s.lock);
    auto next = std::chrono::steady_clock::now() + s.delay;
    while (!s.stop) {
      if (s.wake.wait_until(guard, next, [&s] { return s.stop; })) break;
      const Callback callback = s.callback;
      void* const context = s.context;
      guard.unlock();
      callback(context);
      guard.lock();
      next += s.delay;
      // After a long stall, resume the rhythm instead of firing a burst.
      const auto now = std::chrono::steady_clock::now();
      if (next + s.delay < now) next = now + s.delay;
    }
  }

  const std::shared_ptr<TimerThreadState> state_ = std::make_shared<TimerThreadState>();
};

}  // namespace

std::unique_ptr<MultimediaTimer> CreateSystemTimer() { return std::make_unique<ThreadTimer>(); }
