/*
 * Converts text in the system's ANSI code page to UTF-16 and returns the number of units written,
 * or 0 on bad arguments or failure.
 */
#include <windows.h>

#include <climits>

#include "../ansi_text.h"

static_assert(sizeof(wchar_t) == sizeof(char16_t), "UTF-16 units are wchar_t here");

std::size_t WidenAnsiText(const char* text, std::size_t length, char16_t* out, std::size_t capacity) {
  if (!text || !out || length == 0 || length > INT_MAX || capacity == 0) return 0;
  const int units = capacity > INT_MAX ? INT_MAX : static_cast<int>(capacity);
  // With an explicit length the call adds no terminator, so the caller must use the returned
  // count.
  const int written =
      MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(length), reinterpret_cast<wchar_t*>(out), units);
  return written > 0 ? static_cast<std::size_t>(written) : 0;
}
