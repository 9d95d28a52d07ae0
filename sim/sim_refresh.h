// The simulated host's refresh service and the pump that calls RefreshSurface as a host does.
#pragma once

#include <atomic>
#include <chrono>
#include <thread>
#include <unordered_set>
#include <vector>

#include "host/surface_interfaces.h"
#include "platform/com_ptr.h"
#include "platform/critical_section.h"

class SimRefresh {
 public:
  // Every RequestRefresh cookie in call order, repeats included.
  std::vector<DWORD> RequestLog() const;
  // Cookies requested and not yet answered by the pump, in request order, each once.
  std::vector<DWORD> Pending() const;
  // Hands the pending cookies over and forgets them.
  std::vector<DWORD> TakePending();
  uint32_t FullRefreshCount() const;
  // Clears the request log and the full-refresh count; pending cookies stay until answered.
  void ClearLogs();

  HRESULT HostRequest(DWORD cookie);
  HRESULT HostRequestFull();

 private:
  // Guards everything below.
  mutable CriticalSection lock_;
  std::vector<DWORD> log_;
  std::vector<DWORD> pending_;
  // The same cookies, to find one at once: a long run asks for thousands before they are answered.
  std::unordered_set<DWORD> pendingSet_;
  uint32_t fullRequests_ = 0;
};

class SimHost;

// Calls RefreshSurface on the units like a host: in each cycle, first every requested cookie
// (flags 0, that cookie) on each unit, since the host does not know which unit asked; then a
// general refresh (the general flags, cookie 0) of each unit in order. The units are the test's;
// the pump holds a reference to each while it runs.
class RefreshPump {
 public:
  static constexpr DWORD kAllFlags = 0xFFFFFFFF;

  explicit RefreshPump(SimHost& host, DWORD generalFlags = kAllFlags);
  ~RefreshPump();
  RefreshPump(const RefreshPump&) = delete;
  RefreshPump& operator=(const RefreshPump&) = delete;

  void SetGeneralFlags(DWORD flags) { generalFlags_ = flags; }

  // One host cycle.
  void Step(const std::vector<IControlSurface*>& units);
  void Run(const std::vector<IControlSurface*>& units, int cycles);
  // Only the requested cookies, repeated until no new request arrives (at most `rounds`).
  void DrainCookies(const std::vector<IControlSurface*>& units, int rounds = 8);

  // A background host refresh thread, for tests that run every host thread at once.
  void Start(const std::vector<IControlSurface*>& units, std::chrono::milliseconds period);
  void Stop();

  uint32_t CallCount() const { return calls_.load(); }
  // Calls whose result was a failure (S_FALSE is not one).
  uint32_t FailureCount() const { return failures_.load(); }

 private:
  void Call(IControlSurface* unit, DWORD flags, DWORD cookie);

  SimHost& host_;
  std::atomic<DWORD> generalFlags_;
  std::atomic<uint32_t> calls_{0};
  std::atomic<uint32_t> failures_{0};
  std::atomic<bool> running_{false};
  std::thread thread_;
};
