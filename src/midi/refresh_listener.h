// Objects that show host state on the hardware and are refreshed by the host's RefreshSurface,
// and the module's set that walks them.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "midi/after_pass.h"
#include "midi/creation_order.h"
#include "platform/com_types.h"
#include "platform/critical_section.h"

class HostAccess;
class CRefreshListenerSet;

// Refresh mask values (flags of RefreshSurface).
constexpr DWORD kRefreshBindings = 1;
constexpr DWORD kRefreshTransport = 2;
constexpr DWORD kRefreshBankStates = 4;

class CRefreshListener {
 public:
  // Joins the set, which must outlive it; requests go to the set's host.
  CRefreshListener(DWORD mask, CRefreshListenerSet& set);
  // Leaves the set; waits for a walk on another thread that is refreshing this listener.
  virtual ~CRefreshListener();
  CRefreshListener(const CRefreshListener&) = delete;
  CRefreshListener& operator=(const CRefreshListener&) = delete;

  // Reads the host and resends what changed; on the refresh thread, inside the hub's lock.
  virtual HRESULT Refresh(DWORD flags, DWORD cookie) = 0;
  // Asks the host for a refresh aimed at this listener: S_FALSE while one is outstanding,
  // E_UNEXPECTED without IHostRefresh (then not pending), else the host's result. Any thread.
  virtual HRESULT RequestUpdate();
  // A unique non-zero id, never reused in the set and never an address.
  virtual DWORD GetCookie();
  // Own cookie: refreshes only if pending. Cookie 0: clears pending and refreshes. Else nothing.
  virtual HRESULT OnRefresh(DWORD flags, DWORD cookie);

  DWORD Mask() const { return mask_; }
  bool IsPending() const { return pending_.load(std::memory_order_acquire) != 0; }
  // Forgets a request the host will not answer (one made to an earlier connection), so the next
  // RequestUpdate asks again.
  void ForgetRequest() { pending_.store(0, std::memory_order_release); }
  uint64_t Sequence() const { return sequence_; }
  HostAccess& Host() const { return host_; }
  CRefreshListenerSet& Refreshes() const { return set_; }

 protected:
  // Leaves the set, waiting for a walk on another thread. A derived class that may be destroyed
  // while another thread refreshes calls this first in its destructor, before its own members
  // go; the base destructor does it again (harmless).
  void LeaveRefreshSet();

 private:
  CRefreshListenerSet& set_;
  HostAccess& host_;
  const DWORD mask_;
  const DWORD cookie_;
  const uint64_t sequence_;
  std::atomic<uint32_t> pending_{0};
};

// The refresh listeners of one module, and the host whose refreshes they ask for. A unit's own
// listeners join a set of the unit's beside it, which shares the module set's lock, host and
// cookies: the host may answer a cookie on any unit, so a cookie is found in every set.
class CRefreshListenerSet {
 public:
  // The module's set; the host and the order (the set's own when none is given) must outlive it.
  explicit CRefreshListenerSet(HostAccess& host, CCreationOrder* order = nullptr)
      : root_(this), host_(host), order_(order ? *order : ownOrder_) {}
  // A unit's set beside the module's, which must outlive it.
  explicit CRefreshListenerSet(CRefreshListenerSet& module)
      : root_(module.root_), host_(module.host_), order_(module.order_) {}
  ~CRefreshListenerSet();
  CRefreshListenerSet(const CRefreshListenerSet&) = delete;
  CRefreshListenerSet& operator=(const CRefreshListenerSet&) = delete;

  // Any thread; a listener removed during a walk on the walking thread is skipped from then on.
  void Add(CRefreshListener* listener);
  void Remove(CRefreshListener* listener);
  // The listeners of this set (a unit's not counted in the module's).
  size_t Count();

  // Every listener of this set, in creation order, whose mask shares a bit with flags, and the
  // listener of any set whose cookie is the one given, gets OnRefresh; then the after-pass runs.
  // Allocates nothing; with flags 0 only the cookie's listener is looked at, found by an index,
  // whatever the number of listeners. Runs inside the hub's lock on the host's refresh thread.
  void RefreshAll(DWORD flags, DWORD cookie);
  // The same over a unit's set, after this (the module's) set's own listeners when withModule.
  void RefreshUnit(DWORD flags, DWORD cookie, CRefreshListenerSet& unit, bool withModule);
  // Any thread; takes effect from the next walk; null runs nothing.
  void SetAfterPass(CAfterPass* after) { afterPass_.store(after, std::memory_order_release); }

  HostAccess& Host() const { return host_; }
  // The module's creation order, which the engine objects of its units are placed in.
  CCreationOrder& Order() const { return order_; }
  // Ids are never reused (until 2^32 listeners have been made), so a stale cookie matches nobody.
  DWORD NextCookie();

 private:
  struct Entry {
    CRefreshListener* listener;
    DWORD mask;
    uint64_t sequence;
  };
  struct Indexed {
    DWORD cookie;
    CRefreshListener* listener;
  };
  // Entries are in sequence order and the index in cookie order, so both are found by halving.
  std::vector<Entry>::iterator FindEntry(uint64_t sequence);
  std::vector<Indexed>::iterator FindCookie(DWORD cookie);
  // With the module's lock held; true when the listener aimed at was among this set's.
  bool WalkLocked(DWORD flags, DWORD cookie, const CRefreshListener* aimed);
  void Walk(DWORD flags, DWORD cookie, CRefreshListenerSet* unit, bool withOwn);
  void Compact();

  // The module's set (this one for the module's own).
  CRefreshListenerSet* const root_;
  // The module's lock guards every set's entries_, walkDepth_ and removedDuringWalk_ and the
  // module's byCookie_; held for the whole walk, so a listener is never removed (and destroyed)
  // while another thread refreshes it.
  CriticalSection lock_;
  std::vector<Entry> entries_;
  int walkDepth_ = 0;
  bool removedDuringWalk_ = false;
  // Of the module's set: every set's listeners by cookie.
  std::vector<Indexed> byCookie_;
  std::atomic<CAfterPass*> afterPass_{nullptr};
  HostAccess& host_;
  std::atomic<uint32_t> nextCookie_{1};
  CCreationOrder ownOrder_;
  CCreationOrder& order_;
};
