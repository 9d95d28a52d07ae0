/*
 * Builds the lock on one atomic word placed in the object's own storage, so making one allocates
 * nothing. Lock tries a compare-exchange first and sleeps in Wait only when that fails; Unlock
 * clears the word and calls WakeOne if someone may be asleep.
 */
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <new>

#include "../critical_section.h"

// A futex lock: uncontended, one locked instruction to take it and one to give it back; a
// contended taker sleeps in the kernel. State 0 free, 1 held, 2 held with sleepers perhaps.
struct CriticalSection::Impl {
  std::atomic<int> state{0};
};

namespace {

// The kernel sleeps only while the word still equals expected, so an unlock just before the call
// is not missed. It may also return early, so Lock checks again.
void Wait(std::atomic<int>& word, int expected) {
  syscall(SYS_futex, reinterpret_cast<int*>(&word), FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
}

void WakeOne(std::atomic<int>& word) {
  syscall(SYS_futex, reinterpret_cast<int*>(&word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

}  // namespace

CriticalSection::CriticalSection() {
  static_assert(sizeof(Impl) <= kStorageSize, "the lock does not fit its storage");
  static_assert(alignof(Impl) <= 16, "the lock needs a stronger alignment");
  static_assert(sizeof(std::atomic<int>) == sizeof(int), "the futex word must be a plain int");
  new (storage_) Impl();
  KX_LOCK_ANNOTATION(__tsan_mutex_create(this, __tsan_mutex_write_reentrant));
}

CriticalSection::~CriticalSection() {
  KX_LOCK_ANNOTATION(__tsan_mutex_destroy(this, 0));
  impl().~Impl();
}

void CriticalSection::Lock() {
  std::atomic<int>& state = impl().state;
  int seen = 0;
  if (state.compare_exchange_strong(seen, 1, std::memory_order_acquire, std::memory_order_relaxed)) return;
  if (seen != 2) seen = state.exchange(2, std::memory_order_acquire);
  while (seen != 0) {
    Wait(state, 2);
    // Takes the lock as 2, not 1, because others may still sleep; the cost is at most one needless
    // wake.
    seen = state.exchange(2, std::memory_order_acquire);
  }
}

bool CriticalSection::TryLock() {
  int seen = 0;
  return impl().state.compare_exchange_strong(seen, 1, std::memory_order_acquire, std::memory_order_relaxed);
}

void CriticalSection::Unlock() {
  std::atomic<int>& state = impl().state;
  if (state.exchange(0, std::memory_order_release) == 2) WakeOne(state);
}
