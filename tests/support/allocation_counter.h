// Proves that a hot path allocates nothing: the test program's global allocation functions count
// per thread while a counter lives.
#pragma once

#include <cstddef>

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
