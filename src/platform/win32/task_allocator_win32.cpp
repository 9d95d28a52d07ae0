/*
 * Passes the program's task memory requests to COM's own allocator.
 */
#include "../com_types.h"
#include "../task_allocator.h"

void* TaskMemAlloc(size_t size) { return CoTaskMemAlloc(size); }
void TaskMemFree(void* memory) { CoTaskMemFree(memory); }
