// Making names and value texts fit six-character display cells. Every routine works in place on
// an 8-bit, NUL-terminated string, allocates nothing, ignores a null pointer, and may be called
// from any thread on a buffer that thread owns.
#pragma once

#include <cstddef>

// Cells are a one-character prefix and a five-character name part.
constexpr std::size_t kCellNameLength = 5;
constexpr std::size_t kCellTextLength = 1 + kCellNameLength;

// Swaps the first and last characters, and so on inwards.
void ReverseInPlace(char* text);

// While text is longer than maxLength, deletes the first character that is in charSet; stops
// early when none is left. maxLength 0 deletes every character of the set.
void RemoveCharsToFit(char* text, const char* charSet, std::size_t maxLength);

// Turns cellText into exactly six characters: the first is kept as a prefix and the rest is
// padded with spaces or squeezed into five, dropping punctuation, then vowels, then letters, the
// last of each first; digits outlive them all. An empty text becomes six spaces. The buffer must
// hold at least seven bytes. Returns the length of the name part (5), or 0 for null.
std::size_t AbbreviateCellText(char* cellText);
