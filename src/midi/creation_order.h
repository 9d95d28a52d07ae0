// Creation order of one module's engine objects: sets of templates, listeners and timer clients
// are walked in it, so output is the same on every platform and every run.
#pragma once

#include <atomic>
#include <cstdint>

class CCreationOrder {
 public:
  // Strictly increasing, never 0; any thread.
  uint64_t Next() { return next_.fetch_add(1, std::memory_order_relaxed); }

 private:
  std::atomic<uint64_t> next_{1};
};
