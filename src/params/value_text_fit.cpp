/*
 * Strips unit characters, then cuts or pads in place; a cut that drops its full stop falls through
 * to the padding.
 */
#include "params/value_text_fit.h"

#include <cstring>

#include "display/cell_text.h"

void FitValueText(char* text, std::size_t width) {
  if (!text) return;
  RemoveCharsToFit(text, " %dB", 0);
  std::size_t length = std::strlen(text);
  if (length > width) {
    text[width] = '\0';
    length = width;
    // Testing length first keeps width 0 from reading before the buffer.
    if (length == 0 || text[length - 1] != '.') return;
    text[--length] = '\0';
  }
  if (length == width) return;
  const std::size_t pad = width - length;
  // The extra byte carries the terminator along; source and destination may overlap, hence
  // memmove.
  std::memmove(text + pad, text, length + 1);
  std::memset(text, ' ', pad);
}
