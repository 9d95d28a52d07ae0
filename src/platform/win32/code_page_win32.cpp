#include <mbctype.h>

#include <atomic>

#include "../code_page.h"

namespace {
// -1: ask the run-time; 0 or 1: forced by a test.
std::atomic<int> forced{-1};
}  // namespace
bool MultibyteCodePageActive() {
  const int value = forced.load(std::memory_order_relaxed);
  if (value >= 0) return value == 1;
  return _getmbcp() != 0;
}
void SetMultibyteCodePageForTesting(bool active) { forced.store(active ? 1 : 0, std::memory_order_relaxed); }
