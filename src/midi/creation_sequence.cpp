/*
 * Hands out process-wide sequence numbers from one shared atomic counter.
 */
#include "midi/creation_sequence.h"

#include <atomic>

uint64_t NextCreationSequence() {
  static std::atomic<uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}
