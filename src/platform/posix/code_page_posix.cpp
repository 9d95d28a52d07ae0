#include <atomic>

#include "../code_page.h"

namespace {
std::atomic<bool> multibyte{false};
}
bool MultibyteCodePageActive() { return multibyte.load(std::memory_order_relaxed); }
void SetMultibyteCodePageForTesting(bool active) { multibyte.store(active, std::memory_order_relaxed); }
