/*
 * Checks a strip display through the long messages it hands to a recording owner, mostly once in
 * each code page variant. SetCell stores text, OnRefresh flushes the lines that changed or are
 * owed, and the sent bytes are decoded back to a position and a text for comparison. The first
 * kWelcomeRefreshes refreshes send nothing, so tests about flushing run past them first.
 * ExpectSent empties the record, which makes each expectation cover just the messages since the
 * last one.
 */
#include "display/strip_display.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "platform/code_page.h"
#include "support/fake_midi_owner.h"

namespace {

constexpr BYTE kUpperPosition = 0x00;
// 0x38 is 56, one more than the 55 characters of a line.
constexpr BYTE kLowerPosition = 0x38;
// Six bytes of head and position, 55 characters of four bytes each and the closing F7: 6 + 220 + 1
// = 227.
constexpr std::size_t kMessageLength = 227;

struct SentLine {
  BYTE position = 0xFF;
  std::u16string text;
};

// Decodes one line message, failing the test when its framing is wrong.
SentLine Decode(const std::vector<BYTE>& message) {
  SentLine line;
  if (message.size() != kMessageLength) {
    ADD_FAILURE() << "line message of " << message.size() << " bytes";
    return line;
  }
  const std::vector<BYTE> head = {0xF0, 0x7D, 0x00, 0x12, 0x18};
  EXPECT_EQ(std::vector<BYTE>(message.begin(), message.begin() + 5), head);
  EXPECT_EQ(message.back(), 0xF7);
  line.position = message[5];
  // Stops before the closing F7: the last group starts at 222, since 222 + 4 is below 227, and 226
  // is refused.
  for (std::size_t i = 6; i + 4 < message.size(); i += 4) {
    for (std::size_t n = i; n < i + 4; ++n) EXPECT_LE(message[n], 0x0F) << "byte " << n;
    line.text.push_back(
        static_cast<char16_t>(message[i] << 12 | message[i + 1] << 8 | message[i + 2] << 4 | message[i + 3]));
  }
  return line;
}

// Bytes as units: ASCII and the Latin-1 letters the tests use mean the same in either variant.
std::u16string Units(const std::string& text) {
  std::u16string units;
  // Going through unsigned char keeps E9 at 0x00E9; a signed char would widen to 0xFFE9.
  for (const char c : text) units.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
  return units;
}

// A line from its first cells; the others are blank.
std::u16string LineOf(std::initializer_list<std::string> cells) {
  // Cells must come already padded to six characters, since nothing here pads them; eight of them
  // and seven bars give 8 * 6 + 7 = 55.
  std::string line;
  std::size_t index = 0;
  for (const std::string& cell : cells) {
    if (index++ > 0) line += '|';
    line += cell;
  }
  for (; index < 8; ++index) line += index == 0 ? "      " : "|      ";
  return Units(line);
}

const std::u16string kBlank = LineOf({});

// The variant is chosen when the display is built, so the setting must come first.
class CodePageSetting {
 public:
  explicit CodePageSetting(bool multibyte) { SetMultibyteCodePageForTesting(multibyte); }
  ~CodePageSetting() { SetMultibyteCodePageForTesting(false); }
};

class StripDisplayTest : public testing::TestWithParam<bool> {
 protected:
  bool Wide() const { return GetParam(); }

  // The welcome refreshes, and the first flush, done with.
  void PassWelcome() {
    // One refresh more than kWelcomeRefreshes: the extra one is the first to send, and its two
    // blank lines would otherwise show up in the test's own expectation.
    for (int i = 0; i <= CStripDisplay::kWelcomeRefreshes; ++i) display.OnRefresh(false);
    owner.Clear();
  }

  std::vector<SentLine> TakeSent() {
    std::vector<SentLine> lines;
    for (const auto& message : owner.Longs()) lines.push_back(Decode(message));
    owner.Clear();
    return lines;
  }

  void ExpectSent(const std::vector<std::pair<BYTE, std::u16string>>& expected) {
    const std::vector<SentLine> sent = TakeSent();
    // Ends just this helper on a mismatch, which keeps the loop from indexing past the end of
    // expected.
    ASSERT_EQ(sent.size(), expected.size());
    for (std::size_t i = 0; i < sent.size(); ++i) {
      EXPECT_EQ(sent[i].position, expected[i].first) << "message " << i;
      EXPECT_EQ(sent[i].text, expected[i].second) << "message " << i;
    }
  }

  // Members are built in this order and destroyed in reverse, so the setting is in force before
  // display exists, and owner outlives the display that was given it.
  CodePageSetting codePage{GetParam()};
  FakeMidiOwner owner;
  CStripDisplay display{owner};
};

INSTANTIATE_TEST_SUITE_P(Variants, StripDisplayTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& variant) { return variant.param ? "Wide" : "Narrow"; });

TEST_P(StripDisplayTest, ShowWelcomeSendsBothWelcomeLines) {
  display.ShowWelcome();
  const std::string upper = std::string(20, ' ') + "Welcome to the" + std::string(14, ' ') + "Plug-in";
  const std::string lower = std::string(20, ' ') + "VORTAN KX-4410" + std::string(15, ' ') + "v1.21 ";
  ExpectSent({{kUpperPosition, Units(upper)}, {kLowerPosition, Units(lower)}});
}

TEST_P(StripDisplayTest, KeepsWelcomeForThirtyRefreshesAndShowsCellsFromTheThirtyFirst) {
  display.ShowWelcome();
  display.Reset();
  owner.Clear();

  // The strips write their cells on every refresh, just before the unit's display step.
  char name[64] = "Track 12";
  for (int refresh = 1; refresh <= CStripDisplay::kWelcomeRefreshes; ++refresh) {
    display.SetCell(CStripDisplay::kUpperLine, 0, name);
    display.SetCell(CStripDisplay::kLowerLine, 0, "P-3.5");
    display.SetCell(CStripDisplay::kUpperLine, 7, "Bass");
    display.SetCell(CStripDisplay::kLowerLine, 7, "L100.");
    display.OnRefresh(false);
    ASSERT_TRUE(owner.Longs().empty()) << "refresh " << refresh;
  }
  // Fitting the text to a cell must work on a copy, for the caller's own buffer has to keep all
  // eight characters.
  EXPECT_STREQ(name, "Track 12");

  display.OnRefresh(false);
  // Wide cuts after six characters; narrow drops the a and the space to keep the number.
  const std::string first = Wide() ? "Track " : "Trck12";
  ExpectSent(
      {{kUpperPosition, LineOf({first, "      ", "      ", "      ", "      ", "      ", "      ", "Bass  "})},
       {kLowerPosition, LineOf({"P-3.5 ", "      ", "      ", "      ", "      ", "      ", "      ", "L100. "})}});
}

TEST_P(StripDisplayTest, FlushesOnlyLinesThatChanged) {
  PassWelcome();
  display.OnRefresh(false);
  ExpectSent({});

  display.SetCell(CStripDisplay::kLowerLine, 3, "P 50");
  display.OnRefresh(false);
  ExpectSent({{kLowerPosition, LineOf({"      ", "      ", "      ", "P 50  "})}});

  display.SetCell(CStripDisplay::kLowerLine, 3, "P 50");
  display.OnRefresh(false);
  ExpectSent({});

  display.SetCell(CStripDisplay::kUpperLine, 1, "Keys");
  display.OnRefresh(false);
  ExpectSent({{kUpperPosition, LineOf({"      ", "Keys  "})}});

  // A forced refresh sends both lines, changed or not, with the text they hold.
  display.OnRefresh(true);
  ExpectSent({{kUpperPosition, LineOf({"      ", "Keys  "})},
              {kLowerPosition, LineOf({"      ", "      ", "      ", "P 50  "})}});
}

// Both variants blank the hardware the same way: the two mode messages, then both lines as plain
// 8-bit spaces, whatever the display held and even before its first refresh.
TEST_P(StripDisplayTest, BlankSendsTheFourBlankingMessages) {
  display.SetCell(CStripDisplay::kUpperLine, 2, "Drums");
  display.Blank();
  std::vector<BYTE> upper = {0xF0, 0x7D, 0x00, 0x12, 0x05, 0x00};
  // One byte per character here against four in a line message, so the whole message is 6 + 55 + 1
  // = 62 bytes.
  upper.insert(upper.end(), 55, 0x20);
  upper.push_back(0xF7);
  std::vector<BYTE> lower = upper;
  lower[5] = 0x38;
  const std::vector<std::vector<BYTE>> expected = {
      {0xF0, 0x7D, 0x00, 0x12, 0x16, 0xF7}, {0xF0, 0x7D, 0x00, 0x12, 0x17, 0xF7}, upper, lower};
  EXPECT_EQ(owner.Longs(), expected);
  EXPECT_TRUE(owner.Shorts().empty());
}

TEST_P(StripDisplayTest, ResetBlanksBothLinesAndSendsThemAtTheNextFlush) {
  PassWelcome();
  display.SetCell(CStripDisplay::kUpperLine, 2, "Drums");
  display.SetCell(CStripDisplay::kLowerLine, 2, "P  C");
  display.OnRefresh(false);
  owner.Clear();

  display.Reset();
  // Reset itself sends nothing; it leaves both lines owed to the next flush.
  EXPECT_TRUE(owner.Longs().empty());
  display.OnRefresh(false);
  ExpectSent({{kUpperPosition, kBlank}, {kLowerPosition, kBlank}});

  // Redrawn after a reset even when the strips write what was there before.
  display.SetCell(CStripDisplay::kUpperLine, 2, "Drums");
  display.Reset();
  display.SetCell(CStripDisplay::kUpperLine, 2, "Drums");
  display.OnRefresh(false);
  ExpectSent({{kUpperPosition, LineOf({"      ", "      ", "Drums "})}, {kLowerPosition, kBlank}});
  display.OnRefresh(false);
  ExpectSent({});
}

TEST_P(StripDisplayTest, FirstFlushSendsBothLinesEvenWithoutReset) {
  for (int i = 0; i < CStripDisplay::kWelcomeRefreshes; ++i) display.OnRefresh(false);
  EXPECT_TRUE(owner.Longs().empty());
  display.OnRefresh(false);
  ExpectSent({{kUpperPosition, kBlank}, {kLowerPosition, kBlank}});
}

TEST_P(StripDisplayTest, ShowsWelcomeOnlyWhileNeverRefreshed) {
  display.OnRefresh(false);
  display.ShowWelcome();
  // A reset does not bring the welcome back once the display has been refreshed.
  display.Reset();
  display.ShowWelcome();
  EXPECT_TRUE(owner.Longs().empty());
}

TEST_P(StripDisplayTest, IgnoresCellsOutsideTheLineAndNullText) {
  PassWelcome();
  // 37 and -36 would land in the line if the column were computed in 8 bits.
  for (const int cell : {-1, 8, 37, -36, 1000, INT_MIN, INT_MAX}) {
    // Cells start 7 columns apart: in 8 bits 37 * 7 = 259 wraps to 3 and -36 * 7 = -252 wraps to
    // 4. INT_MIN and INT_MAX would overflow the product itself, so the index needs checking before
    // it is multiplied.
    display.SetCell(CStripDisplay::kUpperLine, cell, "Stray!");
    display.SetCell(CStripDisplay::kLowerLine, cell, "Stray!");
  }
  display.SetCell(CStripDisplay::kUpperLine, 0, nullptr);
  display.OnRefresh(false);
  ExpectSent({});
}

TEST_P(StripDisplayTest, AnyNonZeroLineIsTheUpperOne) {
  PassWelcome();
  display.SetCell(2, 1, "Horns");
  display.SetCell(-1, 2, "Choir");
  display.OnRefresh(false);
  ExpectSent({{kUpperPosition, LineOf({"      ", "Horns ", "Choir "})}});
}

TEST_P(StripDisplayTest, ShowsCellTextAsTheVariantFitsIt) {
  // Text over six characters is where the variants part: Guitar-L loses its a and hyphen in
  // narrow, and its last two characters in wide. 12345678 has nothing that narrow drops, so both
  // cut it to 123456.
  const struct {
    std::string text;
    std::string narrow;
    std::string wide;
  } cases[] = {
      {"Track 12", "Trck12", "Track "},
      {"Guitar-L", "GuitrL", "Guitar"},
      {"Vocals", "Vocals", "Vocals"},
      {"Bass", "Bass  ", "Bass  "},
      {"12345678", "123456", "123456"},
      {"A", "A     ", "A     "},
      {"", "      ", "      "},
      {"Caf\xE9", "Caf\xE9  ", "Caf\xE9  "},
      {std::string(100, 'x'), "xxxxxx", "xxxxxx"},
  };
  PassWelcome();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Other goes out first so that each case is a real change; the empty text, for one, would
    // leave a blank cell unchanged and send nothing.
    display.SetCell(CStripDisplay::kUpperLine, 4, "Other");
    display.OnRefresh(false);
    owner.Clear();
    display.SetCell(CStripDisplay::kUpperLine, 4, c.text.c_str());
    display.OnRefresh(false);
    ExpectSent({{kUpperPosition, LineOf({"      ", "      ", "      ", "      ", Wide() ? c.wide : c.narrow})}});
  }
}

// Strips write cells on the refresh and MIDI threads while Connect resets the display.
TEST(StripDisplayThreads, CellsStayWholeWhileWrittenResetAndFlushed) {
  FakeMidiOwner owner;
  CStripDisplay display{owner};
  const std::string texts[] = {"Lead 1", "Bass 2"};
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int i = 0; i < 20000; ++i) display.SetCell(i % 2, i % 8, texts[i % 2 == 0 ? 0 : 1].c_str());
    done = true;
  });
  while (!done) {
    display.Reset();
    display.OnRefresh(false);
  }
  writer.join();

  // Both texts fit a cell as they are; anything else is a torn or misplaced write.
  for (const auto& message : owner.Longs()) {
    const SentLine line = Decode(message);
    // Fatal, because substr below throws if the column lies past the end of a short text.
    ASSERT_EQ(line.text.size(), 55u);
    for (std::size_t column = 0; column < 55; column += 7) {
      const std::u16string cell = line.text.substr(column, 6);
      const bool known = cell == u"      " || cell.compare(0, 4, u"Lead") == 0 || cell.compare(0, 4, u"Bass") == 0;
      EXPECT_TRUE(known) << "column " << column;
    }
  }
}

}  // namespace
