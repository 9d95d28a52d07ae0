// The process-wide periodic timer: calls registered clients every period, on the timer thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "midi/creation_order.h"
#include "platform/com_types.h"
#include "platform/critical_section.h"

class CTickTimer;
class MultimediaTimer;

class CTickClient {
 public:
  explicit CTickClient(CCreationOrder& order);
  // Removes itself from the timer it is registered with.
  virtual ~CTickClient();
  CTickClient(const CTickClient&) = delete;
  CTickClient& operator=(const CTickClient&) = delete;

  // On the timer thread, with the timer's lock held; may call SetClient (also on itself).
  virtual void OnTick() {}

  uint64_t Sequence() const { return sequence_; }

 protected:
  // Leaves the timer, waiting for a tick in flight on another thread. A derived class that may
  // be destroyed while the timer runs calls this first in its destructor; the base does it again.
  void LeaveTimer();

 public:
  // Written by the timer under its lock.
  uint16_t tickCount = 0;
  uint16_t periodTicks = 0;
  // Set by a derived class to be removed after firing once.
  int32_t oneShot = 0;

 private:
  friend class CTickTimer;
  const uint64_t sequence_;
  std::atomic<CTickTimer*> timer_{nullptr};
};

class CTickTimer {
 public:
  static constexpr uint16_t kTickMs = 10;

  // The system timer: winmm on Windows, a thread elsewhere. Starts nothing and queries nothing
  // (it may run under the loader lock); the device caps are read at the first SetClient.
  CTickTimer();
  // Tests pass a manual backend.
  explicit CTickTimer(std::unique_ptr<MultimediaTimer> backend);
  // Stops the timer and waits for a tick in flight; no callback runs afterwards.
  ~CTickTimer();
  CTickTimer(const CTickTimer&) = delete;
  CTickTimer& operator=(const CTickTimer&) = delete;

  // Null: E_POINTER. Period 0 removes the client (S_FALSE when it was not registered) and stops
  // the timer with the last one. Otherwise registers it (starting the timer) or re-registers it:
  // periodTicks = max(1, periodMs / Resolution()), tickCount = 0; S_OK. Any thread, also OnTick.
  HRESULT SetClient(CTickClient* client, WORD periodMs);
  // One timer event: counts, fires due clients in creation order, removes expired one-shots.
  void Tick();

  // Tests drive the process's timer by hand: replaces the backend while no client is registered
  // (false, nothing changed, otherwise). UI thread.
  bool ReplaceBackendForTesting(std::unique_ptr<MultimediaTimer> backend);

  // Milliseconds: the larger of the system's minimum period and 10.
  uint16_t Resolution();
  bool IsRunning();
  bool IsRegistered(const CTickClient* client);
  size_t ClientCount();

 private:
  static void TimerCallback(void* context);
  void EnsureResolutionLocked();
  HRESULT RemoveLocked(CTickClient* client, bool* stopNeeded);
  void StartLocked();
  bool InTickOnThisThread() const;

  // Room made with the timer: a repeat key registers on the MIDI input thread, which must not
  // allocate (more clients than this still work, growing the lists).
  static constexpr size_t kReservedClients = 16;

  // Serialises starting and stopping the backend from outside the timer thread, so that a
  // stop may wait for a tick in flight without holding lock_. Taken before lock_.
  std::mutex controlLock_;
  // Guards clients_, the clients' counters, running_, resolution_ and the scratch lists;
  // held while clients run.
  CriticalSection lock_;
  std::unique_ptr<MultimediaTimer> backend_;
  std::vector<CTickClient*> clients_;
  std::vector<CTickClient*> due_;
  std::vector<CTickClient*> expired_;
  uint16_t resolution_ = 0;
  bool running_ = false;
};
