// The module's registry of surface states by id and of the values staged for them.
//
// Lock order, outermost first. A thread holding one of these locks never waits for one above it:
//   0. at the full trace level only, the recorder's entry (host/flight_recorder.h): one host call
//      inside the module at a time, taken as the call comes in and waited for at most 200 ms
//   1. a surface object's lock (its Connect and Disconnect)
//   2. the hub's lock (unit registration, connection, building, setting up and tearing down a
//      unit, the refresh walk), then the refresh listener set's lock (held for the walk); or a
//      unit router's input lock (one routing pass)
//   3. the registry's changeLock_: one state change, subscription delivery or ApplyStaged pass at
//      a time in the whole module, so no observer is ever notified on two threads at once
//   4. a surface state's lock (its value changes, actions and subscriber list)
//   5. a parameter binding's lock (its coordinates, listener fields and host calls)
//   6. leaves, never held while calling anything that locks: the registry's statesLock_ and
//      stagedLock_, the hub's interface lock, a surface object's output lock, a router's write lock
// Hence an observer (running under 3 and 4) stages values rather than setting another state, reads
// states without locking (values are atomics), never takes the hub's lock and never destroys a
// binding or template (that waits for routing passes); nothing a binding calls changes a state.
// The MIDI-input thread enters at 2 (router), the refresh thread at 2 (hub), the UI thread at 1 or 2.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "host/host_numbers.h"
#include "midi/after_pass.h"
#include "midi/creation_order.h"
#include "params/state_ids.h"
#include "params/surface_state.h"
#include "platform/com_types.h"
#include "platform/critical_section.h"

class CStateRegistry : public CStateObserver, public CAfterPass {
 public:
  // Staging keeps one slot per id, so ids run from 0 to this; a state outside is not registered.
  static constexpr int32_t kMaxStateId = 63;

  // The order (the registry's own when none is given) must outlive it.
  explicit CStateRegistry(CCreationOrder* order = nullptr) : CStateObserver(*this), order_(order ? *order : ownOrder_) {}
  ~CStateRegistry() override;

  // A second state with an id already registered is ignored.
  void Register(CSurfaceState* state);
  void Unregister(CSurfaceState* state);
  CSurfaceState* Find(int32_t id);
  // -1 when no state has the id.
  int32_t GetStateValue(int32_t id);
  // The registered states in ascending id order (for saving).
  std::vector<CSurfaceState*> States();
  int32_t Count();

  // Sets the value of the id at the next ApplyStaged; a later value for the id replaces it.
  // Never blocks on a state and never notifies.
  void Stage(int32_t id, int32_t value);
  // Applies what is staged in ascending id order; values staged meanwhile for a higher id join
  // the pass, those for an id already passed wait for the next one.
  void ApplyStaged();

  // The module's creation order, which its states are placed in.
  CCreationOrder& Order() const { return order_; }

  // Set by every notification of a persistent state; never cleared.
  int32_t IsDirty() const { return dirty_.load(std::memory_order_acquire); }
  int32_t IsLoading() const { return loading_.load(std::memory_order_acquire); }
  // Ending a load (1 to 0) lets the bank states stage their restored values, so that the next
  // apply clamps them to the host and notifies, instead of applying values staged mid-load.
  void SetLoading(int32_t flag);

  int32_t OnStateChanged(int32_t id, int32_t value) override;
  // What a routing pass or a refresh walk staged is applied once it is over.
  void RunAfterPass() override { ApplyStaged(); }

  // Level 3 of the order above.
  CriticalSection& ChangeLock() { return changeLock_; }

 private:
  CCreationOrder ownOrder_;
  CCreationOrder& order_;
  CriticalSection changeLock_;
  // Guards the changes of states_ and count_; a slot alone is read without it, so finding a
  // state never waits.
  CriticalSection statesLock_;
  std::atomic<CSurfaceState*> states_[kMaxStateId + 1] = {};
  int32_t count_ = 0;
  // Guards stagedMask_'s changes and stagedValues_; the mask alone is read without it, so a
  // pass with nothing staged takes no lock.
  CriticalSection stagedLock_;
  std::atomic<uint64_t> stagedMask_{0};
  int32_t stagedValues_[kMaxStateId + 1] = {};
  std::atomic<int32_t> dirty_{0};
  std::atomic<int32_t> loading_{0};
};


// Every rule that depends on other states, in one place: a (state id, required value) pair holds
// when the registry has a state with the id and that value; a missing state fails it, whatever
// value is required. A list holds when every pair does (an empty one always).
template <typename Conditions>
bool StateConditionsHold(CStateRegistry& registry, const Conditions& conditions) {
  for (const auto& [id, required] : conditions) {
    CSurfaceState* state = registry.Find(id);
    if (!state || state->GetValue() != required) return false;
  }
  return true;
}

// The host strip kind the surface shows: buses while STATE_STRIP_KIND shows them, else tracks.
inline DWORD ShownHostStripKind(CStateRegistry& registry) {
  return registry.GetStateValue(STATE_STRIP_KIND) == kShowsBuses ? StripKind::kBus : StripKind::kTrack;
}
