// A re-entrant lock owned by one object, entered only through LockGuard.
#pragma once

#include <memory>

class CriticalSection {
 public:
  CriticalSection();
  ~CriticalSection();
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;

 private:
  friend class LockGuard;
  void Enter();
  void Leave();

  struct Impl;
  std::unique_ptr<Impl> impl_;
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
