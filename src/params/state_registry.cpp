/*
 * Finds surface states by id and carries staged values to them. Registering a state also
 * subscribes the registry to it, which is how OnStateChanged learns that a persistent state was
 * notified. Stage only records a value; ApplyStaged later passes it to the state's SetValue, where
 * it is clamped and observers are told.
 */
#include "params/state_registry.h"


namespace {

constexpr uint64_t Bit(int32_t id) { return uint64_t{1} << id; }
}  // namespace

CStateRegistry::~CStateRegistry() { UnsubscribeAll(); }

void CStateRegistry::Register(CSurfaceState* state) {
  if (!state || state->Id() < 0 || state->Id() > kMaxStateId) return;
  {
    LockGuard guard(statesLock_);
    std::atomic<CSurfaceState*>& slot = states_[state->Id()];
    if (slot.load(std::memory_order_relaxed)) return;
    slot.store(state, std::memory_order_release);
    ++count_;
  }
  // Done after statesLock_ is released, because subscribing takes the change lock and the state's
  // lock, which come before it in the lock order.
  Subscribe(state->Id());
}

void CStateRegistry::Unregister(CSurfaceState* state) {
  if (!state) return;
  if (state->Id() < 0 || state->Id() > kMaxStateId) return;
  {
    LockGuard guard(statesLock_);
    std::atomic<CSurfaceState*>& slot = states_[state->Id()];
    // A duplicate that Register ignored must not clear the slot of the state that holds the id.
    if (slot.load(std::memory_order_relaxed) != state) return;
    slot.store(nullptr, std::memory_order_release);
    --count_;
  }
  Unsubscribe(state->Id());
}

// The pointer is not kept alive for the caller; the state must outlive its use.
CSurfaceState* CStateRegistry::Find(int32_t id) {
  if (id < 0 || id > kMaxStateId) return nullptr;
  return states_[id].load(std::memory_order_acquire);
}

int32_t CStateRegistry::GetStateValue(int32_t id) {
  CSurfaceState* state = Find(id);
  return state ? state->GetValue() : -1;
}

std::vector<CSurfaceState*> CStateRegistry::States() {
  LockGuard guard(statesLock_);
  std::vector<CSurfaceState*> states;
  states.reserve(static_cast<size_t>(count_));
  for (const auto& slot : states_)
    if (CSurfaceState* state = slot.load(std::memory_order_relaxed)) states.push_back(state);
  return states;
}

int32_t CStateRegistry::Count() {
  LockGuard guard(statesLock_);
  return count_;
}

void CStateRegistry::Stage(int32_t id, int32_t value) {
  if (id < 0 || id > kMaxStateId) return;  // no state has such an id: it would be dropped anyway
  LockGuard guard(stagedLock_);
  stagedValues_[id] = value;
  stagedMask_.fetch_or(Bit(id), std::memory_order_release);
}

void CStateRegistry::ApplyStaged() {
  if (stagedMask_.load(std::memory_order_acquire) == 0) return;
  LockGuard pass(changeLock_);
  for (int32_t next = 0; next <= kMaxStateId;) {
    int32_t id = -1;
    int32_t value = 0;
    {
      // Held only to pick one value, since observers called from SetValue below may call Stage.
      LockGuard guard(stagedLock_);
      const uint64_t staged = stagedMask_.load(std::memory_order_relaxed);
      for (; next <= kMaxStateId; ++next) {
        if (staged & Bit(next)) {
          id = next;
          value = stagedValues_[next];
          // Cleared before the value is applied, so a value staged for the same id during SetValue
          // is kept for the next pass.
          stagedMask_.fetch_and(~Bit(next), std::memory_order_relaxed);
          break;
        }
      }
    }
    if (id < 0) return;
    ++next;
    if (CSurfaceState* state = Find(id)) state->SetValue(value);
  }
}

void CStateRegistry::SetLoading(int32_t flag) {
  const int32_t was = loading_.exchange(flag ? 1 : 0, std::memory_order_acq_rel);
  // Only the step from 1 to 0 goes on; repeating either value does nothing more.
  if (!was || flag) return;
  for (CSurfaceState* state : States()) state->OnLoadFinished();
}

int32_t CStateRegistry::OnStateChanged(int32_t id, int32_t) {
  CSurfaceState* state = Find(id);
  if (!state) return E_UNEXPECTED;
  if (state->IsPersistent()) dirty_.store(1, std::memory_order_release);
  return S_OK;
}

