// The periodic event on a thread of our own. The thread is made with the timer and waits while
// the event is stopped: starting it is what a key press does (the transport's repeat keys), and
// making a thread then would allocate on the MIDI input thread.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "../multimedia_timer.h"

namespace {

// What the thread uses, shared with it: a timer destroyed from inside its own callback leaves
// the thread a live mutex and flags to find when the callback returns.
struct TimerThreadState {
  // Guards everything below.
  std::mutex lock;
  // Wakes the thread: started, stopped, restarted or ending.
  std::condition_variable wake;
  // Wakes a Start or Stop from outside waiting for the callback in flight.
  std::condition_variable idle;
  std::thread thread;
  bool running = false;
  // Set by a Start from outside: the rhythm begins again from then.
  bool restarted = false;
  bool ending = false;
  bool inCallback = false;
  std::chrono::milliseconds delay{10};
  MultimediaTimer::Callback callback = nullptr;
  void* context = nullptr;
};

class ThreadTimer final : public MultimediaTimer {
 public:
  ThreadTimer() {
    std::lock_guard<std::mutex> guard(state_->lock);
    MakeThreadLocked();
  }

  ~ThreadTimer() override {
    Stop();
    std::unique_lock<std::mutex> guard(state_->lock);
    state_->ending = true;
    state_->wake.notify_all();
    if (!state_->thread.joinable()) return;
    // Destroyed from inside its own callback: the thread cannot join itself, so it goes on
    // alone and ends as soon as the callback returns.
    if (OnTimerThread()) {
      state_->thread.detach();
      return;
    }
    std::thread thread = std::move(state_->thread);
    guard.unlock();
    thread.join();
  }

  uint16_t MinimumPeriod() override { return 1; }

  bool Start(uint16_t delayMs, uint16_t, Callback callback, void* context) override {
    TimerThreadState& s = *state_;
    std::unique_lock<std::mutex> guard(s.lock);
    // Only if the thread could not be made with the timer.
    if (!s.thread.joinable() && !MakeThreadLocked()) return false;
    if (OnTimerThread()) {
      // Restarted from inside the callback: this thread simply goes on.
      s.running = true;
      Configure(delayMs, callback, context);
      return true;
    }
    s.idle.wait(guard, [&s] { return !s.inCallback; });
    s.running = true;
    s.restarted = true;
    Configure(delayMs, callback, context);
    s.wake.notify_all();
    return true;
  }

  void Stop() override {
    TimerThreadState& s = *state_;
    std::unique_lock<std::mutex> guard(s.lock);
    if (!s.running) return;
    s.running = false;
    s.wake.notify_all();
    // From inside the callback no further callback runs once it returns.
    if (OnTimerThread()) return;
    s.idle.wait(guard, [&s] { return !s.inCallback; });
  }

  bool IsRunning() override {
    std::lock_guard<std::mutex> guard(state_->lock);
    return state_->running;
  }

 private:
  bool OnTimerThread() const { return state_->thread.get_id() == std::this_thread::get_id(); }

  bool MakeThreadLocked() {
    try {
      state_->thread = std::thread(&ThreadTimer::Run, state_);
    } catch (const std::system_error&) {
      return false;
    }
    return true;
  }

  void Configure(uint16_t delayMs, Callback callback, void* context) {
    state_->delay = std::chrono::milliseconds(delayMs > 0 ? delayMs : 1);
    state_->callback = callback;
    state_->context = context;
  }

  // Holds its own reference to the state: the timer object may be gone when a callback returns.
  static void Run(std::shared_ptr<TimerThreadState> state) {
    TimerThreadState& s = *state;
    std::unique_lock<std::mutex> guard(s.lock);
    auto next = std::chrono::steady_clock::now();
    while (!s.ending) {
      if (!s.running || s.restarted) {
        s.wake.wait(guard, [&s] { return s.ending || s.running; });
        s.restarted = false;
        next = std::chrono::steady_clock::now() + s.delay;
        continue;
      }
      if (s.wake.wait_until(guard, next, [&s] { return s.ending || !s.running || s.restarted; })) continue;
      const Callback callback = s.callback;
      void* const context = s.context;
      s.inCallback = true;
      guard.unlock();
      callback(context);
      guard.lock();
      s.inCallback = false;
      s.idle.notify_all();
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
