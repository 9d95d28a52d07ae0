// Proves that a hot path allocates nothing: the program's global allocation functions count, per
// thread while a counter lives, and in the whole process always (a module loaded from its file
// resolves its allocations to these too when the program exports them).
#pragma once

#include <cstddef>
#include <cstdint>

// Counts operator new calls made by this thread while alive.
class AllocationCounter {
 public:
  AllocationCounter();
  ~AllocationCounter();
  AllocationCounter(const AllocationCounter&) = delete;
  AllocationCounter& operator=(const AllocationCounter&) = delete;
  size_t Count() const;

 private:
  size_t start_;
};

// Every operator new call of every thread since the program started.
uint64_t ProcessAllocations();
