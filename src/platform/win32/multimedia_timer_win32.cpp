// The periodic event from winmm's multimedia timer.
#include <windows.h>
// mmsystem.h needs the types of windows.h.
#include <mmsystem.h>

#include <atomic>
#include <memory>
#include <mutex>

#include "../multimedia_timer.h"

namespace {

// What the event's callback touches. A timer destroyed from inside its own callback hands it
// to that callback, which frees it on the way out instead of writing to a freed timer.
struct WinmmCallbackState {
  std::atomic<bool> active{false};
  std::atomic<int> inFlight{0};
  std::atomic<DWORD> callbackThread{0};
  // Set only from inside the callback, on its thread.
  bool orphaned = false;
  MultimediaTimer::Callback callback = nullptr;
  void* context = nullptr;
};

class WinmmTimer final : public MultimediaTimer {
 public:
  ~WinmmTimer() override {
    Stop();
    if (state_->callbackThread.load() == GetCurrentThreadId()) {
      state_->orphaned = true;
      state_.release();
      return;
    }
    // Stopped earlier from inside a callback that may still be running.
    while (state_->inFlight.load() != 0) Sleep(0);
  }

  uint16_t MinimumPeriod() override {
    TIMECAPS caps = {};
    if (timeGetDevCaps(&caps, sizeof caps) != TIMERR_NOERROR) return 0;
    return static_cast<uint16_t>(caps.wPeriodMin > 0xFFFF ? 0xFFFF : caps.wPeriodMin);
  }

  bool Start(uint16_t delayMs, uint16_t resolutionMs, Callback callback, void* context) override {
    Stop();
    std::lock_guard<std::mutex> guard(lock_);
    if (timeBeginPeriod(resolutionMs) != TIMERR_NOERROR) return false;
    state_->callback = callback;
    state_->context = context;
    state_->active.store(true);
    // KILL_SYNCHRONOUS: no event begins once timeKillEvent has returned.
    const MMRESULT id =
        timeSetEvent(delayMs, resolutionMs, &WinmmTimer::Proc, reinterpret_cast<DWORD_PTR>(state_.get()),
                     TIME_PERIODIC | TIME_CALLBACK_FUNCTION | TIME_KILL_SYNCHRONOUS);
    if (id == 0) {
      state_->active.store(false);
      timeEndPeriod(resolutionMs);
      return false;
    }
    id_ = id;
    resolution_ = resolutionMs;
    return true;
  }

  void Stop() override {
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (id_ == 0) return;
      state_->active.store(false);
      timeKillEvent(id_);
      timeEndPeriod(resolution_);
      id_ = 0;
    }
    // From inside the callback the event is already gone and nothing more will run.
    if (state_->callbackThread.load() == GetCurrentThreadId()) return;
    while (state_->inFlight.load() != 0) Sleep(0);
  }

  bool IsRunning() override {
    std::lock_guard<std::mutex> guard(lock_);
    return id_ != 0;
  }

 private:
  static void CALLBACK Proc(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
    auto* state = reinterpret_cast<WinmmCallbackState*>(user);
    state->inFlight.fetch_add(1);
    if (state->active.load()) {
      state->callbackThread.store(GetCurrentThreadId());
      state->callback(state->context);
      state->callbackThread.store(0);
    }
    // Once inFlight drops a waiting owner may free the state: decide before.
    const bool orphaned = state->orphaned;
    state->inFlight.fetch_sub(1);
    if (orphaned) delete state;
  }

  // Guards id_ and resolution_; never held while the callback runs.
  std::mutex lock_;
  UINT id_ = 0;
  UINT resolution_ = 0;
  std::unique_ptr<WinmmCallbackState> state_ = std::make_unique<WinmmCallbackState>();
};

}  // namespace

std::unique_ptr<MultimediaTimer> CreateSystemTimer() { return std::make_unique<WinmmTimer>(); }
