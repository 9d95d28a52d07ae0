#pragma once

#include <cstddef>

// Memory handed to the host and freed by it: the COM task allocator on Windows, malloc elsewhere.
void* TaskMemAlloc(size_t size);
void TaskMemFree(void* memory);
