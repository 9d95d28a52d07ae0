// The periodic event on a thread of our own.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "../multimedia_timer.h"

namespace {

class ThreadTimer final : public MultimediaTimer {
 public:
  ~ThreadTimer() override {
    Stop();
    // Destroyed from inside its own callback: the thread cannot join itself.
    if (thread_.joinable()) thread_.detach();
  }

  uint16_t MinimumPeriod() override { return 1; }

  bool Start(uint16_t delayMs, uint16_t, Callback callback, void* context) override {
    std::unique_lock<std::mutex> guard(lock_);
    if (thread_.joinable() && thread_.get_id() == std::this_thread::get_id()) {
      // Restarted from inside the callback: this thread simply goes on.
      stop_ = false;
      Configure(delayMs, callback, context);
      return true;
    }
    if (thread_.joinable()) {
      stop_ = true;
      wake_.notify_all();
      std::thread old = std::move(thread_);
      guard.unlock();
      old.join();
      guard.lock();
    }
    stop_ = false;
    Configure(delayMs, callback, context);
    try {
      thread_ = std::thread(&ThreadTimer::Run, this);
    } catch (const std::system_error&) {
      stop_ = true;
      return false;
    }
    return true;
  }

  void Stop() override {
    std::unique_lock<std::mutex> guard(lock_);
    if (!thread_.joinable()) return;
    stop_ = true;
    wake_.notify_all();
    // From inside the callback the thread ends once the callback returns.
    if (thread_.get_id() == std::this_thread::get_id()) return;
    std::thread old = std::move(thread_);
    guard.unlock();
    old.join();
  }

  bool IsRunning() override {
    std::lock_guard<std::mutex> guard(lock_);
    return thread_.joinable() && !stop_;
  }

 private:
  void Configure(uint16_t delayMs, Callback callback, void* context) {
    delay_ = std::chrono::milliseconds(delayMs > 0 ? delayMs : 1);
    callback_ = callback;
    context_ = context;
  }

  void Run() {
    std::unique_lock<std::mutex> guard(lock_);
    auto next = std::chrono::steady_clock::now() + delay_;
    while (!stop_) {
      if (wake_.wait_until(guard, next, [this] { return stop_; })) break;
      const Callback callback = callback_;
      void* const context = context_;
      guard.unlock();
      callback(context);
      guard.lock();
      next += delay_;
      // After a long stall, resume the rhythm instead of firing a burst.
      const auto now = std::chrono::steady_clock::now();
      if (next + delay_ < now) next = now + delay_;
    }
  }

  // Guards stop_, thread_ and the callback settings.
  std::mutex lock_;
  std::condition_variable wake_;
  std::thread thread_;
  bool stop_ = true;
  std::chrono::milliseconds delay_{10};
  Callback callback_ = nullptr;
  void* context_ = nullptr;
};

}  // namespace

std::unique_ptr<MultimediaTimer> CreateSystemTimer() { return std::make_unique<ThreadTimer>(); }
