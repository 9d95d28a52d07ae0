#pragma once

#include <cstddef>

// Loads string `id` of the module's string table into buffer (always terminated when size > 0).
// Returns the text length, or -1 when there is no such string. Windows: the module's resources;
// elsewhere a built-in copy of the same table.
int LoadResourceString(unsigned id, char* buffer, size_t size);
