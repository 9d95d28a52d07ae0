// The periodic event from winmm's multimedia timer.
#include <windows.h>
// mmsystem.h needs the types of windows.h.
#include <mmsystem.h>

#include <atomic>
#include <mutex>

#include "../multimedia_timer.h"

namespace {

class WinmmTimer final : public MultimediaTimer {
 public:
  ~WinmmTimer() override { Stop(); }

  uint16_t MinimumPeriod() override {
    TIMECAPS caps = {};
    if (timeGetDevCaps(&caps, sizeof caps) != TIMERR_NOERROR) return 0;
    return static_cast<uint16_t>(caps.wPeriodMin > 0xFFFF ? 0xFFFF : caps.wPeriodMin);
  }

  bool Start(uint16_t delayMs, uint16_t resolutionMs, Callback callback, void* context) override {
    Stop();
    std::lock_guard<std::mutex> guard(lock_);
    if (timeBeginPeriod(resolutionMs) != TIMERR_NOERROR) return false;
    callback_ = callback;
    context_ = context;
    active_.store(true);
    // KILL_SYNCHRONOUS: no event begins once timeKillEvent has returned.
    const MMRESULT id = timeSetEvent(delayMs, resolutionMs, &WinmmTimer::Proc, reinterpret_cast<DWORD_PTR>(this),
                                     TIME_PERIODIC | TIME_CALLBACK_FUNCTION | TIME_KILL_SYNCHRONOUS);
    if (id == 0) {
      active_.store(false);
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
      active_.store(false);
      timeKillEvent(id_);
      timeEndPeriod(resolution_);
      id_ = 0;
    }
    // From inside the callback the event is already gone and nothing more will run.
    if (callbackThread_.load() == GetCurrentThreadId()) return;
    while (inFlight_.load() != 0) Sleep(0);
  }

  bool IsRunning() override {
    std::lock_guard<std::mutex> guard(lock_);
    return id_ != 0;
  }

 private:
  static void CALLBACK Proc(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
    auto* self = reinterpret_cast<WinmmTimer*>(user);
    self->inFlight_.fetch_add(1);
    if (self->active_.load()) {
      self->callbackThread_.store(GetCurrentThreadId());
      self->callback_(self->context_);
      self->callbackThread_.store(0);
    }
    self->inFlight_.fetch_sub(1);
  }

  // Guards id_ and resolution_; never held while the callback runs.
  std::mutex lock_;
  UINT id_ = 0;
  UINT resolution_ = 0;
  std::atomic<bool> active_{false};
  std::atomic<int> inFlight_{0};
  std::atomic<DWORD> callbackThread_{0};
  Callback callback_ = nullptr;
  void* context_ = nullptr;
};

}  // namespace

std::unique_ptr<MultimediaTimer> CreateSystemTimer() { return std::make_unique<WinmmTimer>(); }
