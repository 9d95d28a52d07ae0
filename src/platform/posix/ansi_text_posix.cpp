#include <cstdint>

#include "../ansi_text.h"

namespace {
// There is no system ANSI code page here; take the Western one (1252), which differs from
// Latin-1 only in 0x80..0x9F. Its five unassigned bytes map to themselves, as on Windows.
constexpr char16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};
}  // namespace

std::size_t WidenAnsiText(const char* text, std::size_t length, char16_t* out, std::size_t capacity) {
  if (!text || !out || length > capacity) return 0;
  for (std::size_t i = 0; i < length; ++i) {
    const auto byte = static_cast<std::uint8_t>(text[i]);
    out[i] = byte >= 0x80 && byte < 0xA0 ? kHighControls[byte - 0x80] : static_cast<char16_t>(byte);
  }
  return length;
}
