/*
 * Collects refresh requests and plays them back as RefreshSurface calls. SimRefresh keeps a full
 * log beside a queue without repeats; RefreshPump takes the whole queue, passes each cookie to the
 * units, then gives them a general refresh. It runs on the caller's thread through Step, Run or
 * DrainCookies, or on its own thread between Start and Stop.
 */
#include "sim/sim_refresh.h"

#include <algorithm>

#include "sim/sim_host.h"

std::vector<DWORD> SimRefresh::RequestLog() const {
  LockGuard guard(lock_);
  return log_;
}

std::vector<DWORD> SimRefresh::Pending() const {
  LockGuard guard(lock_);
  return pending_;
}

std::vector<DWORD> SimRefresh::TakePending() {
  LockGuard guard(lock_);
  std::vector<DWORD> taken;
  taken.swap(pending_);
  // Cleared together with the queue, or a cookie asked for again would count as still pending and
  // never be queued.
  pendingSet_.clear();
  return taken;
}

uint32_t SimRefresh::FullRefreshCount() const {
  LockGuard guard(lock_);
  return fullRequests_;
}

void SimRefresh::ClearLogs() {
  LockGuard guard(lock_);
  log_.clear();
  fullRequests_ = 0;
}

HRESULT SimRefresh::HostRequest(DWORD cookie) {
  LockGuard guard(lock_);
  log_.push_back(cookie);
  // Requests 5, 7, 5 are logged as three but queued as 5, 7.
  if (pendingSet_.insert(cookie).second) pending_.push_back(cookie);
  return S_OK;
}

HRESULT SimRefresh::HostRequestFull() {
  LockGuard guard(lock_);
  ++fullRequests_;
  return S_OK;
}

RefreshPump::RefreshPump(SimHost& host, DWORD generalFlags) : host_(host), generalFlags_(generalFlags) {}

RefreshPump::~RefreshPump() { Stop(); }

void RefreshPump::Call(IControlSurface* unit, DWORD flags, DWORD cookie) {
  if (!unit) return;
  ++calls_;
  if (FAILED(unit->RefreshSurface(flags, cookie))) ++failures_;
}

void RefreshPump::DrainCookies(const std::vector<IControlSurface*>& units, int rounds) {
  for (int round = 0; round < rounds; ++round) {
    // The lock is free again before the units are called, so requests they make meanwhile wait for
    // the next round, or stay pending after the last.
    const std::vector<DWORD> cookies = host_.Refresh().TakePending();
    if (cookies.empty()) return;
    for (DWORD cookie : cookies)
      for (IControlSurface* unit : units) Call(unit, 0, cookie);
  }
}

void RefreshPump::Step(const std::vector<IControlSurface*>& units) {
  // Answering once per cycle keeps a module that re-requests from each refresh from spinning here.
  DrainCookies(units, 1);
  for (IControlSurface* unit : units) Call(unit, generalFlags_.load(), 0);
}

void RefreshPump::Run(const std::vector<IControlSurface*>& units, int cycles) {
  for (int i = 0; i < cycles; ++i) Step(units);
}

void RefreshPump::Start(const std::vector<IControlSurface*>& units, std::chrono::milliseconds period) {
  // Assigning to a thread that is still joinable would end the process.
  Stop();
  std::vector<ComPtr<IControlSurface>> held;
  for (IControlSurface* unit : units) held.emplace_back(unit);
  // Set before the thread starts, or its loop could end at once.
  running_ = true;
  thread_ = std::thread([this, held = std::move(held), period] {
    std::vector<IControlSurface*> raw;
    for (const auto& unit : held) raw.push_back(unit.Get());
    while (running_.load()) {
      Step(raw);
      std::this_thread::sleep_for(period);
    }
  });
}

// Waits out the current cycle and its sleep. Calling it again does no harm, but the pump's own
// thread must not call it, as it would join itself.
void RefreshPump::Stop() {
  running_ = false;
  if (thread_.joinable()) thread_.join();
}
