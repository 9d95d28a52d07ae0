#include "display/cell_text.h"

#include <cstring>

namespace {

// The classes a name loses characters from, cheapest first.
constexpr const char* kRemovalOrder[] = {
    " -_:=+.;^~'`!@#$%&*(){}[]|\\/?", "aeiou", "AEIOU", "abcdefghijklmnopqrstuvwxyz", "ABCDEFGHIJKLMNOPQRSTUVWXYZ",
};

}  // namespace

void ReverseInPlace(char* text) {
  if (!text) return;
  std::size_t last = std::strlen(text);
  for (std::size_t first = 0; first + 1 < last; ++first, --last) {
    const char kept = text[first];
    text[first] = text[last - 1];
    text[last - 1] = kept;
  }
}

void RemoveCharsToFit(char* text, const char* charSet, std::size_t maxLength) {
  if (!text || !charSet || *charSet == '\0') return;
  std::size_t length = std::strlen(text);
  // Searching from where the last deletion happened finds the same first match: nothing before
  // it belongs to the set.
  std::size_t from = 0;
  while (length > maxLength) {
    const std::size_t found = from + std::strcspn(text + from, charSet);
    if (found == length) return;
    std::memmove(text + found, text + found + 1, length - found);  // includes the terminator
    --length;
    from = found;
  }
}

std::size_t AbbreviateCellText(char* cellText) {
  if (!cellText) return 0;
  if (*cellText == '\0') {
    // Nothing to keep as a prefix: the name part would start past the terminator.
    std::memset(cellText, ' ', kCellTextLength);
    cellText[kCellTextLength] = '\0';
    return kCellNameLength;
  }
  char* name = cellText + 1;
  std::size_t length = std::strlen(name);
  if (length < kCellNameLength) {
    std::memset(name + length, ' ', kCellNameLength - length);
    name[kCellNameLength] = '\0';
    return kCellNameLength;
  }
  if (length == kCellNameLength) return length;

  // Reversed, the first match RemoveCharsToFit deletes is the last one of the name.
  ReverseInPlace(name);
  for (const char* charSet : kRemovalOrder) RemoveCharsToFit(name, charSet, kCellNameLength);
  ReverseInPlace(name);
  name[kCellNameLength] = '\0';
  return kCellNameLength;
}
