#include <atomic>

#include "../code_page.h"

namespace {
std::atomic<bool> multibyte{false};
}
bool MultibyteCodePageActive() { return multibyte.load(std::memory_order_relaxed); }
void SetMultibyteCodePageForTesting(bool active) { multibyte.store(active, std::memory_order_relaxed); }
// Text here is taken as the Western single-byte page (see ansi_text_posix.cpp).
void UseSystemCodePageForTesting() { multibyte.store(false, std::memory_order_relaxed); }
