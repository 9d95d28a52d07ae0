// A re-entrant lock owned by one object, entered only through LockGuard.
//
// Locks are taken on every incoming message, often re-entered by the same thread: the owner is
// kept here, so that re-entry and the owner test cost a comparison, and the platform's lock is
// reached only on first entry. It lives inside the object, not behind a pointer.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#if !defined(_WIN32)
#include <pthread.h>
#endif

// ThreadSanitizer knows a library mutex but not a lock made of atomics: in its builds the lock
// tells it each entry and leave, so that it checks these locks' order too. Nothing otherwise.
#if defined(__SANITIZE_THREAD__)
#define KX_TSAN_LOCKS 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KX_TSAN_LOCKS 1
#endif
#endif
#if defined(KX_TSAN_LOCKS)
#include <sanitizer/tsan_interface.h>
#define KX_LOCK_ANNOTATION(call) call
#else
#define KX_LOCK_ANNOTATION(call) ((void)0)
#endif

// Nonzero and different for every thread alive. Where the compiler can read the thread
// pointer (each thread's own control block) that is one instruction instead of a library call.
#if defined(_WIN32)
uintptr_t ThisThreadToken();
#elif defined(__GNUC__) && (defined(__x86_64__) || defined(__aarch64__))
inline uintptr_t ThisThreadToken() { return reinterpret_cast<uintptr_t>(__builtin_thread_pointer()); }
#else
inline uintptr_t ThisThreadToken() { return static_cast<uintptr_t>(pthread_self()); }
#endif

class CriticalSection {
 public:
  CriticalSection();
  ~CriticalSection();
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;

  // True on the thread that holds the lock, for code that must not wait for itself.
  bool HeldByThisThread() const { return owner_.load(std::memory_order_relaxed) == ThisThreadToken(); }

 private:
  friend class LockGuard;
  friend class TryLockGuard;

  void Enter() {
    KX_LOCK_ANNOTATION(__tsan_mutex_pre_lock(this, 0));
    const uintptr_t self = ThisThreadToken();
    if (owner_.load(std::memory_order_relaxed) != self) {
      Lock();
      owner_.store(self, std::memory_order_relaxed);
    }
    ++depth_;
    KX_LOCK_ANNOTATION(__tsan_mutex_post_lock(this, 0, 0));
  }
  // Enters only when the lock is free or already held by this thread.
  bool TryEnter() {
    KX_LOCK_ANNOTATION(__tsan_mutex_pre_lock(this, __tsan_mutex_try_lock));
    const uintptr_t self = ThisThreadToken();
    if (owner_.load(std::memory_order_relaxed) != self) {
      if (!TryLock()) {
        KX_LOCK_ANNOTATION(__tsan_mutex_post_lock(this, __tsan_mutex_try_lock | __tsan_mutex_try_lock_failed, 0));
        return false;
      }
      owner_.store(self, std::memory_order_relaxed);
    }
    ++depth_;
    KX_LOCK_ANNOTATION(__tsan_mutex_post_lock(this, __tsan_mutex_try_lock, 0));
    return true;
  }
  void Leave() {
    KX_LOCK_ANNOTATION(__tsan_mutex_pre_unlock(this, 0));
    if (--depth_ == 0) {
      owner_.store(0, std::memory_order_relaxed);
      Unlock();
    }
    KX_LOCK_ANNOTATION(__tsan_mutex_post_unlock(this, 0));
  }

  // The platform's lock, taken once per first entry.
  void Lock();
  bool TryLock();
  void Unlock();

  struct Impl;
  Impl& impl() { return *reinterpret_cast<Impl*>(storage_); }

  // Written only by the thread that holds the lock; read by any thread to see whether it is it.
  std::atomic<uintptr_t> owner_{0};
  unsigned depth_ = 0;  // only the owner touches it
  static constexpr size_t kStorageSize = 48;
  alignas(16) unsigned char storage_[kStorageSize];
};

class LockGuard {
 public:
  explicit LockGuard(CriticalSection& section) : section_(section) { section_.Enter(); }
  ~LockGuard() { section_.Leave(); }
  LockGuard(const LockGuard&) = delete;
  LockGuard& operator=(const LockGuard&) = delete;

 private:
  CriticalSection& section_;
};

// Holds the lock when it could be had without waiting.
class TryLockGuard {
 public:
  explicit TryLockGuard(CriticalSection& section) : section_(section), owns_(section.TryEnter()) {}
  ~TryLockGuard() {
    if (owns_) section_.Leave();
  }
  TryLockGuard(const TryLockGuard&) = delete;
  TryLockGuard& operator=(const TryLockGuard&) = delete;

  bool OwnsLock() const { return owns_; }

 private:
  CriticalSection& section_;
  const bool owns_;
};
