// Text in the system's ANSI code page, as the host hands it to us, turned into UTF-16.
#pragma once

#include <cstddef>

// Converts length bytes of text (no terminator needed) and returns the number of UTF-16 units
// written to out; 0 when text or out is null or the result does not fit. A capacity of length
// units is always enough. Any thread.
std::size_t WidenAnsiText(const char* text, std::size_t length, char16_t* out, std::size_t capacity);
