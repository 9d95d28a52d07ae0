// Takes two of the module's locks in planted orders for ThreadSanitizer to judge, one thread after
// the other so that nothing really deadlocks:
//   inversion   one thread nests A then B, the next B then A: a potential deadlock to report;
//   consistent  A then B with re-entries of A, and B then a try-lock of A: nothing to report,
//               since a thread that already holds a lock, or only tries one, cannot wait for it.
#include <cstdio>
#include <cstring>
#include <functional>
#include <thread>

#include "platform/critical_section.h"

namespace {

void OnItsOwnThread(void (*body)(CriticalSection&, CriticalSection&), CriticalSection& a, CriticalSection& b) {
  std::thread thread(body, std::ref(a), std::ref(b));
  thread.join();
}

}  // namespace

int main(int argc, char** argv) {
  const char* mode = argc > 1 ? argv[1] : "";
  CriticalSection a;
  CriticalSection b;
  if (std::strcmp(mode, "inversion") == 0) {
    OnItsOwnThread([](CriticalSection& first, CriticalSection& second) {
      LockGuard outer(first);
      LockGuard inner(second);
    }, a, b);
    OnItsOwnThread([](CriticalSection& first, CriticalSection& second) {
      LockGuard outer(second);
      LockGuard inner(first);
    }, a, b);
    return 0;
  }
  if (std::strcmp(mode, "consistent") == 0) {
    OnItsOwnThread([](CriticalSection& first, CriticalSection& second) {
      LockGuard outer(first);
      LockGuard inner(second);
      LockGuard again(first);
    }, a, b);
    OnItsOwnThread([](CriticalSection& first, CriticalSection& second) {
      LockGuard outer(second);
      TryLockGuard attempt(first);
      if (!attempt.OwnsLock()) std::fputs("the free lock could not be had\n", stderr);
    }, a, b);
    return 0;
  }
  std::fputs("usage: kx4410_lock_order_probe inversion|consistent\n", stderr);
  return 2;
}
