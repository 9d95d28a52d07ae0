// The shared integer modes of the surface (bank offsets, modifier keys, selections, ...), the
// observers that follow them and the bank states whose range follows the host's strip counts.
//
// Locks: see the lock order in params/state_registry.h. Every change and notification runs under
// the registry's change lock; a state's lock_ guards its actions and subscriber list and is held
// while it notifies; its value and range are atomics, so reading any state never waits.
#pragma once

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

#include "midi/midi_listener.h"
#include "midi/refresh_listener.h"
#include "params/state_conditions.h"
#include "platform/com_types.h"
#include "platform/critical_section.h"

class CMidiMessage;
class CMidiOwner;
class HostAccess;
class CSurfaceState;
class CStateObserver;
class CStateRegistry;

// Base of everything that reacts to states. Subscriptions of one observer are changed from one
// thread at a time; a derived class unsubscribes in its own destructor (UnsubscribeAll), so that
// no notification reaches a half-destroyed object.
class CStateObserver {
 public:
  // Subscriptions find their states in the registry, which must outlive the observer.
  explicit CStateObserver(CStateRegistry& registry) : registry_(registry) {}
  virtual ~CStateObserver();
  CStateObserver(const CStateObserver&) = delete;
  CStateObserver& operator=(const CStateObserver&) = delete;

  // Runs on the thread that changes the state, never on two threads at once (the registry's
  // change lock and the state's lock are held): read states and stage values, never set one.
  virtual int32_t OnStateChanged(int32_t id, int32_t value);

  // Delivers the current value at once; a second subscription to the id does nothing.
  HRESULT Subscribe(int32_t id);
  // E_UNEXPECTED when not subscribed to the id.
  HRESULT Unsubscribe(int32_t id);
  bool IsSubscribed(int32_t id) const { return Find(id) != nullptr; }
  CStateRegistry& States() const { return registry_; }

 protected:
  void UnsubscribeAll();
  // Room for this many subscriptions, so that an observer that knows its count grows once.
  void ReserveSubscriptions(size_t count) { subscriptions_.reserve(count); }

 private:
  friend class CSurfaceState;
  // One joined id; while `state` is set the observer is in that state's subscriber list.
  struct Subscription {
    int32_t id;
    // Written only under the state's lock (and by the state's destructor).
    CSurfaceState* state;
  };
  Subscription* Find(int32_t id);
  const Subscription* Find(int32_t id) const;

  CStateRegistry& registry_;
  // A few each, held by value and looked through: a unit's set-up makes hundreds.
  std::vector<Subscription> subscriptions_;
};

// One action of a state: when a message arrives with a value and every condition holds, the state
// is set to `amount` (absolute) or moved by it.
struct CStateAction {
  int32_t amount = 0;
  bool absolute = true;
  // (state id, required value); a missing state fails its condition.
  CStateConditions conditions;
};

class CSurfaceState : public CMidiListener, public CStateObserver {
 public:
  // The initial value is stored as given, without clamping or notifying; registers under the id
  // in the registry, which must outlive the state.
  CSurfaceState(int32_t id, int32_t initialValue, CStateRegistry& registry);
  ~CSurfaceState() override;

  int32_t Id() const { return id_; }
  int32_t GetValue() const { return value_.load(std::memory_order_acquire); }

  // CMidiListener: the raw value of the message runs the actions of (message, value).
  HRESULT OnInt(CMidiMessage* message, int32_t value) override;
  HRESULT OnBool(CMidiMessage* message, bool on) override;
  HRESULT OnFloat(CMidiMessage* message, float value) override;
  int32_t ValueKind() override { return 2; }
  int32_t MinValue() override { return 0; }
  int32_t MaxValue() override { return 127; }

  // Clamps to RangeMax, then RangeMin (the lower limit wins when they cross) and stores: 0 when
  // stored and notified, 1 when not writable or suppressed as unchanged.
  virtual int32_t SetValue(int32_t v);
  virtual HRESULT SetWritable(int32_t flag);
  virtual HRESULT SetSuppressUnchanged(int32_t flag);
  virtual HRESULT SetPersistent(int32_t flag);
  virtual int32_t IsPersistent() const { return persistent_.load(std::memory_order_relaxed); }
  virtual int32_t RangeMax() { return rangeMax_.load(std::memory_order_acquire); }
  virtual int32_t RangeMin() { return rangeMin_.load(std::memory_order_acquire); }
  // Sets both limits (the hub sets the maxima of the select states as units come and go).
  void SetRange(int32_t minimum, int32_t maximum);

  // Adds an action to the key (message, raw value), after the key's others, that runs only while
  // every (state id, required value) condition holds; the first action of a key attaches the state
  // to the message and, when absolute, widens the range to include the amount.
  HRESULT AddAction(CMidiMessage* message, int32_t rawValue, int32_t amount, bool absolute,
                    std::initializer_list<std::pair<int32_t, int32_t>> conditions = {});
  // Detaches the state from every message of its actions and forgets them.
  void RemoveActions();
  // The same for the actions whose messages belong to one unit; other units' actions stay.
  void RemoveActionsOf(const CMidiOwner* owner);
  // A key of the unit that set the state last, held when the unit goes, lets go of it: the
  // state is set to releasedValue (as the key's release would). Nothing when another unit's key
  // or no key set it last.
  void ReleaseHeldBy(const CMidiOwner* owner, int32_t releasedValue);

  // Called by the registry when a saved project has been restored.
  virtual void OnLoadFinished() {}

 protected:
  // Stores v and notifies every subscriber in subscription order; 1 when suppressed as unchanged.
  int32_t Store(int32_t v);
  // Stores v without notifying anyone.
  void StoreSilently(int32_t v);

  CriticalSection lock_;

 private:
  friend class CStateObserver;
  using ActionKey = std::pair<const CMidiMessage*, int32_t>;

  void RemoveActionsWhere(const CMidiOwner* unit, bool all);
  // The observer's subscription to this state's id joins, and is handed the current value.
  void AddSubscriber(CStateObserver* observer);
  void RemoveSubscriber(CStateObserver* observer);

  const int32_t id_;
  std::atomic<int32_t> value_;
  std::atomic<int32_t> rangeMax_{0};
  std::atomic<int32_t> rangeMin_{0};
  std::atomic<int32_t> writable_{1};
  std::atomic<int32_t> suppressUnchanged_{0};
  std::atomic<int32_t> persistent_{1};
  // Under lock_. Unsubscribing during a notification leaves a null slot, swept afterwards.
  std::vector<CStateObserver*> subscribers_;
  int notifyDepth_ = 0;
  struct KeyedAction {
    ActionKey key;
    CStateAction action;
  };
  // The actions of `key`, in the order added; under lock_.
  std::pair<std::vector<KeyedAction>::iterator, std::vector<KeyedAction>::iterator> ActionsOf(const ActionKey& key);
  // Under lock_. Sorted by key, a key's actions in the order added: a unit's set-up adds dozens
  // and input looks them up, so one block rather than a node each.
  std::vector<KeyedAction> actions_;
  // The unit whose message's action set the value last (under lock_; compared, never followed).
  const CMidiOwner* setBy_ = nullptr;
};

// A bank offset or a selected strip index whose upper limit follows the host's strip count.
class CBankState : public CSurfaceState, public CRefreshListener {
 public:
  // Refreshed with mask 4; follows STATE_STRIP_KIND to re-clamp when the shown kind changes.
  // The strip counts come from the refresh set's host, which must outlive the state.
  CBankState(int32_t id, int32_t step, int32_t initialValue, CStateRegistry& registry, CRefreshListenerSet& refreshes);
  ~CBankState() override;

  // While a project loads the value is stored unclamped and silently (1); otherwise a change asks
  // the host for a full refresh before the value is clamped and stored.
  int32_t SetValue(int32_t v) override;
  // Odd ids (a selected index): count - 1. Even ids (an offset): count - step, or the last
  // multiple of step below count when aligned. Negative (clamping to 0) without a mixer.
  int32_t RangeMax() override;
  int32_t RangeMin() override { return 0; }
  int32_t OnStateChanged(int32_t id, int32_t value) override;
  // A general refresh re-clamps the bank offset shown, staging it only when the host's count
  // no longer holds it.
  HRESULT Refresh(DWORD flags, DWORD cookie) override;
  void OnLoadFinished() override;

  int32_t Step() const { return step_; }
  void SetAligned(int32_t flag) { aligned_.store(flag, std::memory_order_relaxed); }
  int32_t IsAligned() const { return aligned_.load(std::memory_order_relaxed); }
  // The host strip kind whose count bounds this state: tracks, mains or buses.
  DWORD HostKind() const;

 private:
  const int32_t step_;
  std::atomic<int32_t> aligned_{0};
};
