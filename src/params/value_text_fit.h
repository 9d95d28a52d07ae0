// Squeezing a host's value text into the part of a display cell that follows its prefix.
#pragma once

#include <cstddef>

// Drops spaces, '%', 'd' and 'B' (so "-3.5 dB" reads "-3.5"), then makes the text exactly
// `width` characters: a shorter one is right-aligned with spaces, a longer one is cut, and a cut
// that would end on a full stop drops it and shifts right by one ("12.5" at width 3 is " 12").
// In place; the buffer must hold width + 1 bytes. A null text is ignored. Allocates nothing.
void FitValueText(char* text, std::size_t width);
