/*
 * Uses the C heap, so the two calls must stay paired.
 */
#include <cstdlib>

#include "../task_allocator.h"

void* TaskMemAlloc(size_t size) { return std::malloc(size); }
void TaskMemFree(void* memory) { std::free(memory); }
