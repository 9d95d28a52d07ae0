// Replaces the global allocation functions with counting ones, so tests can prove that a hot
// path allocates nothing.
#include "allocation_counter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
// Never reset, so counters can nest: an inner counter created after three allocations starts at 3
// and reports only what follows.
thread_local size_t allocations = 0;
// Number of counters alive on this thread; a counter must be destroyed on the thread that created
// it.
thread_local int counters = 0;
// Constant-initialised, so allocations made by static constructors are counted too.
std::atomic<uint64_t> processAllocations{0};

// Counts before allocating, so failed attempts are included. A zero size becomes 1 because
// malloc(0) may return null, which would look like exhaustion.
void* Allocate(size_t size) {
  processAllocations.fetch_add(1, std::memory_order_relaxed);
  if (counters > 0) ++allocations;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
}  // namespace

AllocationCounter::AllocationCounter() : start_(allocations) { ++counters; }
AllocationCounter::~AllocationCounter() { --counters; }
size_t AllocationCounter::Count() const { return allocations - start_; }
uint64_t ProcessAllocations() { return processAllocations.load(std::memory_order_relaxed); }

void* operator new(size_t size) { return Allocate(size); }
void* operator new[](size_t size) { return Allocate(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size);
  } catch (...) {
    return nullptr;
  }
}
// Every form of delete must use free, since all the forms of new above take their memory from
// malloc.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
