/*
 * Holds integer values that MIDI actions change and observers follow. Input runs from OnInt, which
 * picks an action by message and raw value, through SetValue, which clamps, to Store, which writes
 * the value and notifies. A subscription is recorded on both sides, as a state pointer in the
 * observer and an observer pointer in the state, and the two are undone together. Bank states take
 * their upper limit from the host's strip count and stage their own value when it needs clamping
 * again. Where both locks are needed, the registry's change lock is taken before the state's own.
 */
#include "params/surface_state.h"

#include <algorithm>
#include <limits>

#include "host/host_access.h"
#include "host/host_numbers.h"
#include "host/mixer_pass.h"
#include "midi/midi_input_router.h"
#include "midi/midi_message.h"
#include "midi/midi_owner.h"
#include "params/state_ids.h"
#include "params/state_registry.h"
#include "platform/com_ptr.h"
#include "platform/inline_list.h"

namespace {

// One more than 2147483647 gives 2147483647 instead of wrapping to a negative value.
int32_t ClampToInt32(int64_t v) {
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

}  // namespace

// ---- subscriptions and observers ----

CStateObserver::~CStateObserver() { UnsubscribeAll(); }

int32_t CStateObserver::OnStateChanged(int32_t, int32_t) { return S_FALSE; }

CStateObserver::Subscription* CStateObserver::Find(int32_t id) {
  // From the newest: a state that an observer joins looks for the subscription just made.
  for (auto it = subscriptions_.rbegin(); it != subscriptions_.rend(); ++it)
    if (it->id == id) return &*it;
  return nullptr;
}

const CStateObserver::Subscription* CStateObserver::Find(int32_t id) const {
  return const_cast<CStateObserver*>(this)->Find(id);
}

HRESULT CStateObserver::Subscribe(int32_t id) {
  if (IsSubscribed(id)) return S_OK;
  // Listed before joining, because AddSubscriber looks the entry up to fill in the state and gives
  // up without it. With no state registered, the pointer stays null.
  subscriptions_.push_back({id, nullptr});
  if (CSurfaceState* state = registry_.Find(id)) state->AddSubscriber(this);
  return S_OK;
}

HRESULT CStateObserver::Unsubscribe(int32_t id) {
  Subscription* found = Find(id);
  if (!found) return E_UNEXPECTED;
  // Copied out first, since the erase below invalidates found.
  CSurfaceState* const state = found->state;
  // Out of the list before it leaves its state, as before.
  subscriptions_.erase(subscriptions_.begin() + (found - subscriptions_.data()));
  if (state) state->RemoveSubscriber(this);
  return S_OK;
}

void CStateObserver::UnsubscribeAll() {
  // In the order of the ids, as they always left: sorted down and taken from the back, each out
  // of the list before it leaves its state.
  std::sort(subscriptions_.begin(), subscriptions_.end(),
            [](const Subscription& a, const Subscription& b) { return a.id > b.id; });
  // Ids 3, 9 and 5 are sorted to 9, 5, 3 and so leave as 3, 5, 9.
  while (!subscriptions_.empty()) {
    CSurfaceState* const state = subscriptions_.back().state;
    subscriptions_.pop_back();
    if (state) state->RemoveSubscriber(this);
  }
}

// ---- CSurfaceState ----

CSurfaceState::CSurfaceState(int32_t id, int32_t initialValue, CStateRegistry& registry)
    : CMidiListener(registry.Order(), 0), CStateObserver(registry), id_(id), value_(initialValue) {
  // This delivers the initial value to the registry at once, before the constructor body of a
  // derived class has run.
  registry.Register(this);
}

CSurfaceState::~CSurfaceState() {
  // Leaves the registry first, so that Find no longer gives out this state while the rest is taken
  // down.
  States().Unregister(this);
  RemoveActions();
  UnsubscribeAll();
  LockGuard guard(lock_);
  // Observers that are still subscribed outlive the state. Their pointers are cleared so that a
  // later Unsubscribe does not reach into it.
  for (CStateObserver* observer : subscribers_)
    if (observer)
      if (CStateObserver::Subscription* subscription = observer->Find(id_)) subscription->state = nullptr;
  subscribers_.clear();
}

void CSurfaceState::AddSubscriber(CStateObserver* observer) {
  LockGuard change(States().ChangeLock());
  LockGuard guard(lock_);
  CStateObserver::Subscription* subscription = observer->Find(id_);
  if (!subscription) return;
  // A unit's strips join a state eight at a time.
  if (subscribers_.capacity() == 0) subscribers_.reserve(8);
  subscribers_.push_back(observer);
  subscription->state = this;
  // The current value is delivered under both locks, so no change can slip in between joining and
  // this first call.
  observer->OnStateChanged(id_, GetValue());
}

void CSurfaceState::RemoveSubscriber(CStateObserver* observer) {
  LockGuard guard(lock_);
  auto found = std::find(subscribers_.begin(), subscribers_.end(), observer);
  if (found == subscribers_.end()) return;
  // Erasing would shift the entries under the loop in Store. If A, B and C are subscribed and B
  // leaves during A's call, B's place becomes null and C is still reached at index 2.
  if (notifyDepth_ > 0)
    *found = nullptr;  // the notification walking the list sweeps it
  else
    subscribers_.erase(found);
}

HRESULT CSurfaceState::OnBool(CMidiMessage*, bool) { return E_NOTIMPL; }
HRESULT CSurfaceState::OnFloat(CMidiMessage*, float) { return E_NOTIMPL; }

HRESULT CSurfaceState::OnInt(CMidiMessage* message, int32_t value) {
  LockGuard change(States().ChangeLock());
  LockGuard guard(lock_);
  const auto [first, last] = ActionsOf(ActionKey(message, value));
  // Actions with the same key are tried in the order they were added, and the first whose
  // conditions hold ends the search.
  for (auto it = first; it != last; ++it) {
    const CStateAction& action = it->action;
    if (!StateConditionsHold(States(), action.conditions)) continue;
    // Widened so that a relative step from an extreme value clamps instead of wrapping.
    const int64_t target = action.absolute ? action.amount : int64_t{GetValue()} + action.amount;
    // Remembers the unit that acted last, even if the value ends up unchanged; ReleaseHeldBy
    // compares against it.
    setBy_ = message->Owner();
    return SetValue(ClampToInt32(target));
  }
  return S_FALSE;
}

int32_t CSurfaceState::SetValue(int32_t v) {
  LockGuard change(States().ChangeLock());
  LockGuard guard(lock_);
  if (!writable_.load(std::memory_order_relaxed)) return S_FALSE;
  const int32_t maximum = RangeMax();
  if (v > maximum) v = maximum;
  // The minimum is applied last and so wins over an empty range: with a maximum of -1 and a
  // minimum of 0, a value of 5 becomes -1 and then 0.
  const int32_t minimum = RangeMin();
  if (v < minimum) v = minimum;
  const int32_t result = Store(v);
  return FAILED(result) ? E_UNEXPECTED : result;
}

int32_t CSurfaceState::Store(int32_t v) {
  LockGuard guard(lock_);
  if (v == GetValue() && suppressUnchanged_.load(std::memory_order_relaxed)) return S_FALSE;
  value_.store(v, std::memory_order_release);
  // Counts nested notifications, as an observer may cause another store to this state on the same
  // thread. Only the outermost one removes the null entries, and the destructor does so even when
  // an exception leaves the loop.
  ++notifyDepth_;
  struct Sweep {
    CSurfaceState& state;
    ~Sweep() {
      if (--state.notifyDepth_ == 0)
        state.subscribers_.erase(std::remove(state.subscribers_.begin(), state.subscribers_.end(), nullptr),
                                 state.subscribers_.end());
    }
  } sweep{*this};
  // Subscribers added by an observer already had the new value delivered when they joined.
  const size_t count = subscribers_.size();
  for (size_t i = 0; i < count; ++i)
    if (CStateObserver* observer = subscribers_[i]) observer->OnStateChanged(id_, v);
  return 0;
}

// Skips the writable flag, the clamping and the observers; the caller must see to it that the
// value is dealt with later.
void CSurfaceState::StoreSilently(int32_t v) {
  LockGuard guard(lock_);
  value_.store(v, std::memory_order_release);
}

HRESULT CSurfaceState::SetWritable(int32_t flag) {
  writable_.store(flag, std::memory_order_relaxed);
  return S_OK;
}

HRESULT CSurfaceState::SetSuppressUnchanged(int32_t flag) {
  suppressUnchanged_.store(flag, std::memory_order_relaxed);
  return S_OK;
}

HRESULT CSurfaceState::SetPersistent(int32_t flag) {
  persistent_.store(flag, std::memory_order_relaxed);
  return S_OK;
}

// The current value is not clamped to the new range until the next SetValue.
void CSurfaceState::SetRange(int32_t minimum, int32_t maximum) {
  rangeMin_.store(minimum, std::memory_order_release);
  rangeMax_.store(maximum, std::memory_order_release);
}

std::pair<std::vector<CSurfaceState::KeyedAction>::iterator, std::vector<CSurfaceState::KeyedAction>::iterator>
CSurfaceState::ActionsOf(const ActionKey& key) {
  // Relies on actions_ being sorted by key. Without a match the returned range is empty and marks
  // the place where the key belongs.
  const auto first = std::lower_bound(actions_.begin(), actions_.end(), key,
                                      [](const KeyedAction& a, const ActionKey& k) { return a.key < k; });
  auto last = first;
  while (last != actions_.end() && last->key == key) ++last;
  return {first, last};
}

HRESULT CSurfaceState::AddAction(CMidiMessage* message, int32_t rawValue, int32_t amount, bool absolute,
                                 std::initializer_list<std::pair<int32_t, int32_t>> conditions) {
  if (!message) return E_POINTER;
  bool newKey = false;
  try {
    LockGuard guard(lock_);
    KeyedAction added{ActionKey(message, rawValue), CStateAction{amount, absolute, {}}};
    added.action.conditions.assign(conditions.begin(), conditions.end());
    // A state has a few actions of each unit.
    if (actions_.capacity() == 0) actions_.reserve(8);
    const auto [first, last] = ActionsOf(added.key);
    newKey = first == last;
    // Inserting at the end of the key's range keeps the order by key and puts the new action
    // behind older ones of the same key.
    actions_.insert(last, std::move(added));
    // The range grows so that SetValue does not clamp the amount away: a range of 0 to 2 becomes 0
    // to 5 for an amount of 5. Only the first action of a key does this; a relative amount is a
    // step, not a value.
    if (newKey && absolute) {
      if (amount > RangeMax()) rangeMax_.store(amount, std::memory_order_release);
      if (amount < RangeMin()) rangeMin_.store(amount, std::memory_order_release);
    }
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  // Outside the lock: attaching may wait for a routing pass that is delivering to this state.
  if (newKey) message->AddListener(this);
  return S_OK;
}

void CSurfaceState::RemoveActions() { RemoveActionsWhere(nullptr, true); }

void CSurfaceState::RemoveActionsOf(const CMidiOwner* unit) { RemoveActionsWhere(unit, false); }

void CSurfaceState::RemoveActionsWhere(const CMidiOwner* unit, bool all) {
  // A state has a few actions of a unit.
  CInlineList<CMidiMessage*, 8> messages;
  {
    LockGuard guard(lock_);
    // Messages are collected before the actions go, since the keys are what names them. They must
    // still exist, because their Owner is read here.
    for (const KeyedAction& keyed : actions_) {
      CMidiMessage* message = const_cast<CMidiMessage*>(keyed.key.first);
      if (!all && message->Owner() != unit) continue;
      if (std::find(messages.begin(), messages.end(), message) == messages.end()) messages.emplace_back(message);
    }
    actions_.erase(std::remove_if(actions_.begin(), actions_.end(),
                                  [&](const KeyedAction& keyed) { return all || keyed.key.first->Owner() == unit; }),
                   actions_.end());
    // The unit may go and its address be reused: nothing may still name it.
    if (all || setBy_ == unit) setBy_ = nullptr;
  }
  // Done without lock_, because the pass waited for may need it in OnInt to finish.
  for (CMidiMessage* message : messages) {
    message->RemoveListener(this);
    // A routing pass on another thread may still be delivering to this state.
    if (CMidiOwner* owner = message->Owner()) owner->Router().WaitForPasses();
  }
}

void CSurfaceState::ReleaseHeldBy(const CMidiOwner* unit, int32_t releasedValue) {
  LockGuard change(States().ChangeLock());
  LockGuard guard(lock_);
  // Does nothing if another unit has acted on the state since.
  if (!unit || setBy_ != unit) return;
  setBy_ = nullptr;
  // Goes through SetValue, so the released value is clamped and announced like any other and a
  // state that is not writable keeps its value.
  if (GetValue() != releasedValue) SetValue(releasedValue);
}

// ---- CBankState ----

CBankState::CBankState(int32_t id, int32_t step, int32_t initialValue, CStateRegistry& registry,
                       CRefreshListenerSet& refreshes)
    : CSurfaceState(id, initialValue, registry), CRefreshListener(kRefreshBankStates, refreshes), step_(step > 0 ? step : 1) {
  // If that state is registered, its value is delivered at once and OnStateChanged stages this
  // bank's initial value for clamping.
  Subscribe(STATE_STRIP_KIND);
}

CBankState::~CBankState() {
  // Both are left here, while the object is still a CBankState, so that neither a refresh nor a
  // notification meets a partly destroyed one.
  LeaveRefreshSet();
  UnsubscribeAll();
}

DWORD CBankState::HostKind() const {
  switch (Id()) {
    case STATE_MASTER_INDEX:
      return StripKind::kMain;
    case STATE_BUS_BANK:
    case STATE_SELECTED_BUS:
      return StripKind::kBus;
    default:
      return StripKind::kTrack;
  }
}

int32_t CBankState::SetValue(int32_t v) {
  LockGuard change(States().ChangeLock());
  LockGuard guard(lock_);
  // During a load the value is kept as given, without clamping or notifying; OnLoadFinished stages
  // it afterwards.
  if (States().IsLoading()) {
    StoreSilently(v);
    return S_FALSE;
  }
  // Compares the value before clamping, so one that clamps back to the current value still asks
  // for the full refresh.
  if (v != GetValue())
    if (const ComPtr<IHostRefresh> refresh = Host().Refresh()) refresh->RequestFullRefresh(0);
  return CSurfaceState::SetValue(v);
}

int32_t CBankState::RangeMax() {
  const MixerRef mixer(Host());
  // The error code is negative as an int32_t, so as a maximum it makes SetValue fall back to the
  // minimum.
  if (!mixer) return E_UNEXPECTED;
  DWORD count = 0;
  mixer->GetStripCount(HostKind(), &count);
  // With 20 strips and a step of 8, an odd id may reach 19 (the last strip), an unaligned bank 12
  // (the last full window) and an aligned one 16 (the last multiple of 8). With too few strips the
  // unsigned result wraps and becomes negative in the cast, for example 5 - 8 to -3, and SetValue
  // then raises it to a higher minimum.
  const uint32_t step = static_cast<uint32_t>(step_);
  if (Id() % 2 != 0) return static_cast<int32_t>(count - 1);
  if (!IsAligned()) return static_cast<int32_t>(count - step);
  return static_cast<int32_t>(step * ((count - 1) / step));
}

int32_t CBankState::OnStateChanged(int32_t id, int32_t) {
  if (id != STATE_STRIP_KIND) return S_FALSE;
  // Staged rather than set, because this runs under the lock of the state that is notifying.
  // Applying it clamps the bank again.
  States().Stage(Id(), GetValue());
  return S_FALSE;
}

HRESULT CBankState::Refresh(DWORD, DWORD cookie) {
  // Acts only on a refresh with cookie 0, and not while values are still being restored.
  if (States().IsLoading() || cookie != 0) return S_FALSE;
  const int32_t kind = States().GetStateValue(STATE_STRIP_KIND);
  const bool shown =
      (Id() == STATE_TRACK_BANK && kind == kShowsTracks) || (Id() == STATE_BUS_BANK && kind == kShowsBuses);
  if (!shown) return S_FALSE;
  // A project that still holds the value re-clamps it to itself: nobody needs to hear of it.
  const int32_t value = GetValue();
  int32_t clamped = value;
  const int32_t maximum = RangeMax();
  if (clamped > maximum) clamped = maximum;
  const int32_t minimum = RangeMin();
  if (clamped < minimum) clamped = minimum;
  if (clamped == value) return S_OK;
  // Stages the value as it stands and leaves the clamping to SetValue, which asks the host again.
  // If a project shrinks from 40 to 20 strips, an aligned bank of step 8 at 32 stages 32 and ends
  // at 16.
  States().Stage(Id(), value);
  return S_OK;
}

void CBankState::OnLoadFinished() {
  States().Stage(Id(), GetValue());
}
