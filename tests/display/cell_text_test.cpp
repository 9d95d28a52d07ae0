#include "display/cell_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A buffer with room to grow to a full cell, as every caller provides.
std::vector<char> Buffer(const std::string& text) {
  std::vector<char> buffer(text.begin(), text.end());
  buffer.resize(text.size() + kCellTextLength + 1, '\0');
  return buffer;
}

TEST(ReverseInPlace, SwapsFromBothEnds) {
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {{"", ""}, {"a", "a"}, {"ab", "ba"}, {"abc", "cba"}, {"Track 12", "21 kcarT"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<char> buffer = Buffer(c.text);
    ReverseInPlace(buffer.data());
    EXPECT_STREQ(buffer.data(), c.expected);
  }
}

TEST(RemoveCharsToFit, DeletesFirstMatchesUntilShortEnough) {
  const std::string longRun(140, 'x');
  const struct {
    std::string text;
    const char* charSet;
    std::size_t maxLength;
    std::string expected;
  } cases[] = {
      // Value texts lose units and blanks entirely.
      {"-3.5 dB", " %dB", 0, "-3.5"},
      {" -3.5 dB", " %dB", 0, "-3.5"},
      {"100.0%", " %dB", 0, "100.0"},
      {"C", " %dB", 0, "C"},
      {"", " %dB", 0, ""},
      // The first match goes first, and removal stops as soon as the text fits.
      {"a b c d", " ", 5, "abc d"},
      {"banana", "a", 4, "bnna"},
      {"a b", " ", 5, "a b"},
      // Nothing of the set left: the text stays too long.
      {"12345678", "xyz", 3, "12345678"},
      {"abc", "", 0, "abc"},
      // Lengths beyond a signed byte are still lengths.
      {longRun, "x", 5, "xxxxx"},
      {longRun + "7", "x", 200, longRun + "7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + " / " + c.charSet + " / " + std::to_string(c.maxLength));
    std::vector<char> buffer = Buffer(c.text);
    RemoveCharsToFit(buffer.data(), c.charSet, c.maxLength);
    EXPECT_EQ(std::string(buffer.data()), c.expected);
  }
}

TEST(RemoveCharsToFit, IgnoresNullArguments) {
  RemoveCharsToFit(nullptr, " ", 0);
  char text[] = "a b";
  RemoveCharsToFit(text, nullptr, 0);
  EXPECT_STREQ(text, "a b");
}

TEST(AbbreviateCellText, MakesSixCharacters) {
  const struct {
    std::string text;
    std::string expected;
  } cases[] = {
      // Punctuation goes first, then lower-case vowels, each from the end of the name.
      {"Track 12", "Trck12"},
      {"Guitar-L", "GuitrL"},
      {"Lead Vocal", "LedVcl"},
      // Then upper-case vowels, lower-case and upper-case letters.
      {"BASS DRUM", "BSSDRM"},
      {"NaEIOUx", "NEIOUx"},
      {"NbcdfgE", "Nbcdfg"},
      {"MxYzWvQ", "MxYzWQ"},
      // Five characters after the prefix are left alone, fewer are padded.
      {"Vocals", "Vocals"},
      {"V a.b!", "V a.b!"},
      {"Bass", "Bass  "},
      {"P-3.5", "P-3.5 "},
      {"P", "P     "},
      // Digits and bytes outside the classes only fall to the final cut.
      {"T1234567", "T12345"},
      {"12345678", "123456"},
      {"Bus 1234567", "B12345"},
      {"X\xE9\xE9\xE9\xE9\xE9\xE9\xE9", "X\xE9\xE9\xE9\xE9\xE9"},
      // Long names are measured in full.
      {"A" + std::string(139, 'x') + "7", "Axxxx7"},
      // No prefix to keep: six spaces.
      {"", "      "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<char> buffer = Buffer(c.text);
    EXPECT_EQ(AbbreviateCellText(buffer.data()), kCellNameLength);
    EXPECT_EQ(std::string(buffer.data()), c.expected);
  }
}

TEST(AbbreviateCellText, IgnoresNull) { EXPECT_EQ(AbbreviateCellText(nullptr), 0u); }

}  // namespace
