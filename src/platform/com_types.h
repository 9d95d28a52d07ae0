// COM base types with the Windows layout: the real SDK headers on Windows, our own declarations
// elsewhere. Everything above the platform layer includes this header, never a system one.
#pragma once

#ifdef _WIN32
#include "win32/com_types_win32.h"
#else
#include "posix/com_types_posix.h"
#endif

#include <cstring>

inline bool SameGuid(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }
