#include <windows.h>

#include <atomic>

#include "../code_page.h"

namespace {
// -1: ask the system; 0 or 1: forced by a test.
std::atomic<int> forced{-1};
}  // namespace
bool MultibyteCodePageActive() {
  const int value = forced.load(std::memory_order_relaxed);
  if (value >= 0) return value == 1;
  // The run-time's multibyte code page is non-zero for single-byte pages too (1252 on Western
  // systems), so the ANSI page's own character size decides.
  CPINFO info = {};
  return GetCPInfo(CP_ACP, &info) && info.MaxCharSize > 1;
}
void SetMultibyteCodePageForTesting(bool active) { forced.store(active ? 1 : 0, std::memory_order_relaxed); }
void UseSystemCodePageForTesting() { forced.store(-1, std::memory_order_relaxed); }
