#include "midi/refresh_listener.h"

#include <algorithm>

#include "host/host_access.h"
#include "platform/com_ptr.h"

CRefreshListener::CRefreshListener(DWORD mask, CRefreshListenerSet& set)
    : set_(set), host_(set.Host()), mask_(mask), cookie_(set.NextCookie()), sequence_(set.Order().Next()) {
  set_.Add(this);
}

CRefreshListener::~CRefreshListener() { LeaveRefreshSet(); }

void CRefreshListener::LeaveRefreshSet() { set_.Remove(this); }

HRESULT CRefreshListener::RequestUpdate() {
  // An exchange, not a load, so that the request and the refresh's clear are ordered: both are
  // read-modify-writes of pending_, so one comes first. If the clear is first, this sees 0 and
  // asks the host. If this is first, the clear reads the 1 written here (release, then acquire),
  // so the refresh after it sees every host change this thread made before asking. A plain
  // load could see the 1 from before the clear while the refresh missed the change.
  if (pending_.exchange(1, std::memory_order_acq_rel) != 0) return S_FALSE;
  const ComPtr<IHostRefresh> refresh = host_.Refresh();
  if (!refresh) {
    pending_.store(0, std::memory_order_release);
    return E_UNEXPECTED;
  }
  // Pending from before the host call: an answer that arrives while the call is still running
  // is not lost.
  return refresh->RequestRefresh(GetCookie());
}

DWORD CRefreshListener::GetCookie() { return cookie_; }

HRESULT CRefreshListener::OnRefresh(DWORD flags, DWORD cookie) {
  if (cookie == 0) {
    // Cleared by an exchange, for the request's reason. Seen clear, nothing is outstanding that a
    // request could have been folded into (one that is stays set for the host's answer).
    if (pending_.load(std::memory_order_relaxed) != 0) pending_.exchange(0, std::memory_order_acq_rel);
    return Refresh(flags, 0);
  }
  if (cookie != GetCookie()) return S_FALSE;
  // Cleared first, so a request made by the refresh itself is not swallowed.
  if (pending_.exchange(0, std::memory_order_acq_rel) == 0) return S_FALSE;
  return Refresh(flags, cookie);
}

CRefreshListenerSet::~CRefreshListenerSet() = default;

DWORD CRefreshListenerSet::NextCookie() {
  if (root_ != this) return root_->NextCookie();
  uint32_t cookie;
  do {
    cookie = nextCookie_.fetch_add(1, std::memory_order_relaxed);
  } while (cookie == 0);
  return cookie;
}

namespace {

// A unit's set-up adds some fifty listeners, and the module's index holds every unit's.
constexpr size_t kSetCapacity = 64;
constexpr size_t kIndexCapacity = 256;

}  // namespace

auto CRefreshListenerSet::FindEntry(uint64_t sequence) -> std::vector<Entry>::iterator {
  return std::lower_bound(entries_.begin(), entries_.end(), sequence,
                          [](const Entry& e, uint64_t s) { return e.sequence < s; });
}

auto CRefreshListenerSet::FindCookie(DWORD cookie) -> std::vector<Indexed>::iterator {
  return std::lower_bound(byCookie_.begin(), byCookie_.end(), cookie,
                          [](const Indexed& e, DWORD c) { return e.cookie < c; });
}

void CRefreshListenerSet::Add(CRefreshListener* listener) {
  if (!listener) return;
  LockGuard guard(root_->lock_);
  auto& byCookie = root_->byCookie_;
  if (entries_.empty()) entries_.reserve(kSetCapacity);
  if (byCookie.empty()) byCookie.reserve(kIndexCapacity);
  // Sequences are unique in a module, so a listener already here sits where it would go.
  const auto at = FindEntry(listener->Sequence());
  if (at != entries_.end() && at->listener == listener) return;
  entries_.insert(at, Entry{listener, listener->Mask(), listener->Sequence()});
  const DWORD cookie = listener->GetCookie();
  const auto indexed = root_->FindCookie(cookie);
  if (indexed != byCookie.end() && indexed->cookie == cookie) {
    indexed->listener = listener;
  } else {
    byCookie.insert(indexed, Indexed{cookie, listener});
  }
}

void CRefreshListenerSet::Remove(CRefreshListener* listener) {
  if (!listener) return;
  LockGuard guard(root_->lock_);
  auto& byCookie = root_->byCookie_;
  const DWORD cookie = listener->GetCookie();
  const auto indexed = root_->FindCookie(cookie);
  if (indexed != byCookie.end() && indexed->cookie == cookie && indexed->listener == listener) byCookie.erase(indexed);
  const auto it = FindEntry(listener->Sequence());
  if (it == entries_.end() || it->listener != listener) return;
  if (walkDepth_ > 0) {
    it->listener = nullptr;  // the walk goes on by index; compacted when it ends
    removedDuringWalk_ = true;
  } else {
    entries_.erase(it);
  }
}

size_t CRefreshListenerSet::Count() {
  LockGuard guard(root_->lock_);
  size_t count = 0;
  for (const Entry& entry : entries_)
    if (entry.listener) ++count;
  return count;
}

void CRefreshListenerSet::Compact() {
  entries_.erase(std::remove_if(entries_.begin(), entries_.end(), [](const Entry& e) { return !e.listener; }),
                 entries_.end());
  removedDuringWalk_ = false;
}

bool CRefreshListenerSet::WalkLocked(DWORD flags, DWORD cookie, const CRefreshListener* aimed) {
  bool reached = false;
  ++walkDepth_;
  const size_t count = entries_.size();
  for (size_t i = 0; i < count && i < entries_.size(); ++i) {
    CRefreshListener* listener = entries_[i].listener;
    if (!listener) continue;
    const bool isAimed = listener == aimed;
    reached = reached || isAimed;
    if ((entries_[i].mask & flags) || isAimed) listener->OnRefresh(flags, cookie);
  }
  if (--walkDepth_ == 0 && removedDuringWalk_) Compact();
  return reached;
}

void CRefreshListenerSet::Walk(DWORD flags, DWORD cookie, CRefreshListenerSet* unit, bool withOwn) {
  {
    LockGuard guard(root_->lock_);
    CRefreshListener* aimed = nullptr;
    if (cookie != 0) {
      const auto found = root_->FindCookie(cookie);
      if (found != root_->byCookie_.end() && found->cookie == cookie) aimed = found->listener;
    }
    if (flags == 0) {
      // Only the cookie's listener can match: no walk.
      if (aimed) aimed->OnRefresh(flags, cookie);
    } else {
      bool reached = withOwn && WalkLocked(flags, cookie, aimed);
      if (unit) reached = unit->WalkLocked(flags, cookie, aimed) || reached;
      // Another unit's listener answered here: the host may answer on any unit.
      if (aimed && !reached) aimed->OnRefresh(flags, cookie);
    }
  }
  if (CAfterPass* after = root_->afterPass_.load(std::memory_order_acquire)) after->RunAfterPass();
}

void CRefreshListenerSet::RefreshAll(DWORD flags, DWORD cookie) { Walk(flags, cookie, nullptr, true); }

void CRefreshListenerSet::RefreshUnit(DWORD flags, DWORD cookie, CRefreshListenerSet& unit, bool withModule) {
  Walk(flags, cookie, &unit, withModule);
}
