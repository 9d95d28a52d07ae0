// Counts every allocation made through the global operator new, by this program and by the
// module it loads (whose calls resolve to this program's definitions).
#pragma once

#include <cstdint>

uint64_t AllocationCount();
