#include "midi/tick_timer.h"

#include <algorithm>

#include "host/host_access.h"
#include "host/mixer_pass.h"
#include "platform/multimedia_timer.h"

namespace {

// The timer whose Tick runs on this thread, if any: SetClient from inside OnTick must neither
// take controlLock_ nor wait for the tick it is part of.
thread_local const CTickTimer* tickingTimer = nullptr;

struct TickScope {
  explicit TickScope(const CTickTimer* timer) : outer(tickingTimer) { tickingTimer = timer; }
  ~TickScope() { tickingTimer = outer; }
  const CTickTimer* outer;
};

}  // namespace

CTickClient::CTickClient(CCreationOrder& order) : sequence_(order.Next()) {}

CTickClient::~CTickClient() { LeaveTimer(); }

void CTickClient::LeaveTimer() {
  if (CTickTimer* timer = timer_.load(std::memory_order_acquire)) timer->SetClient(this, 0);
}

CTickTimer::CTickTimer() : CTickTimer(CreateSystemTimer()) {}

CTickTimer::CTickTimer(std::unique_ptr<MultimediaTimer> backend) : backend_(std::move(backend)) {
  clients_.reserve(kReservedClients);
  due_.reserve(kReservedClients);
  expired_.reserve(kReservedClients);
}

CTickTimer::~CTickTimer() {
  std::lock_guard<std::mutex> control(controlLock_);
  {
    LockGuard guard(lock_);
    running_ = false;
    for (CTickClient* client : clients_) client->timer_.store(nullptr, std::memory_order_release);
    clients_.clear();
  }
  if (backend_) backend_->Stop();
}

bool CTickTimer::ReplaceBackendForTesting(std::unique_ptr<MultimediaTimer> backend) {
  std::lock_guard<std::mutex> control(controlLock_);
  std::unique_ptr<MultimediaTimer> old;
  {
    LockGuard guard(lock_);
    if (!clients_.empty() || running_) return false;
    old = std::move(backend_);
    backend_ = std::move(backend);
    resolution_ = 0;
  }
  if (old) old->Stop();
  return true;
}

void CTickTimer::TimerCallback(void* context) { static_cast<CTickTimer*>(context)->Tick(); }

bool CTickTimer::InTickOnThisThread() const { return tickingTimer == this; }

void CTickTimer::EnsureResolutionLocked() {
  if (resolution_ != 0) return;
  const uint16_t minimum = backend_ ? backend_->MinimumPeriod() : 0;
  resolution_ = std::max<uint16_t>(minimum, kTickMs);
}

uint16_t CTickTimer::Resolution() {
  LockGuard guard(lock_);
  EnsureResolutionLocked();
  return resolution_;
}

bool CTickTimer::IsRunning() {
  LockGuard guard(lock_);
  return running_;
}

bool CTickTimer::IsRegistered(const CTickClient* client) {
  LockGuard guard(lock_);
  return std::find(clients_.begin(), clients_.end(), client) != clients_.end();
}

size_t CTickTimer::ClientCount() {
  LockGuard guard(lock_);
  return clients_.size();
}

void CTickTimer::StartLocked() {
  if (running_ || !backend_) return;
  running_ = backend_->Start(kTickMs, resolution_, &CTickTimer::TimerCallback, this);
}

HRESULT CTickTimer::RemoveLocked(CTickClient* client, bool* stopNeeded) {
  const auto found = std::find(clients_.begin(), clients_.end(), client);
  if (found == clients_.end()) return S_FALSE;
  clients_.erase(found);
  client->timer_.store(nullptr, std::memory_order_release);
  if (clients_.empty() && running_) {
    running_ = false;
    // On the timer thread the backend stops at once; elsewhere the caller stops it after
    // leaving lock_, so a tick waiting for lock_ can finish (it finds running_ cleared).
    if (InTickOnThisThread()) {
      backend_->Stop();
    } else {
      *stopNeeded = true;
    }
  }
  return S_OK;
}

HRESULT CTickTimer::SetClient(CTickClient* client, WORD periodMs) {
  if (!client) return E_POINTER;
  std::unique_lock<std::mutex> control(controlLock_, std::defer_lock);
  if (!InTickOnThisThread()) control.lock();
  bool stopNeeded = false;
  HRESULT result = S_OK;
  try {
    LockGuard guard(lock_);
    if (periodMs == 0) {
      result = RemoveLocked(client, &stopNeeded);
    } else {
      EnsureResolutionLocked();
      const auto at =
          std::lower_bound(clients_.begin(), clients_.end(), client,
                           [](const CTickClient* a, const CTickClient* b) { return a->Sequence() < b->Sequence(); });
      const bool added = at == clients_.end() || *at != client;
      if (added) {
        // Sized here so that Tick never allocates.
        due_.reserve(clients_.size() + 1);
        expired_.reserve(clients_.size() + 1);
        clients_.insert(at, client);
        client->timer_.store(this, std::memory_order_release);
      }
      const uint16_t ticks = static_cast<uint16_t>(periodMs / resolution_);
      client->periodTicks = ticks > 0 ? ticks : 1;
      client->tickCount = 0;
      if (added) StartLocked();
    }
  } catch (const std::bad_alloc&) {
    result = E_OUTOFMEMORY;
  }
  if (stopNeeded) backend_->Stop();
  return result;
}

void CTickTimer::Tick() {
  TickScope scope(this);
  // A unit the host releases inside a client's host call goes when the clients are done, after
  // lock_ is let go (its teardown waits for its MIDI input, which may be waiting for lock_) and
  // still as this tick (so it may leave the timer without waiting for itself).
  MixerPass pass(NoHost());
  LockGuard guard(lock_);
  if (!running_) return;  // a tick that raced a stop
  due_.clear();
  expired_.clear();
  for (CTickClient* client : clients_) {
    if (++client->tickCount < client->periodTicks) continue;
    client->tickCount = 0;
    due_.push_back(client);
    if (client->oneShot) expired_.push_back(client);
  }
  // By index: an OnTick may register a client, which may grow the scratch lists.
  for (size_t i = 0; i < due_.size(); ++i) {
    CTickClient* client = due_[i];
    // One removed by an earlier client's OnTick this tick may already be gone.
    if (std::find(clients_.begin(), clients_.end(), client) != clients_.end()) client->OnTick();
  }
  bool stopNeeded = false;
  for (size_t i = 0; i < expired_.size(); ++i) RemoveLocked(expired_[i], &stopNeeded);
  if (clients_.empty() && running_) {
    running_ = false;
    backend_->Stop();
  }
}
