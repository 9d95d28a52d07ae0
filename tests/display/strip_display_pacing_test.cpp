// The display's flush against a budget that a test opens and closes, in both variants.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/strip_display.h"
#include "midi/wire_budget.h"
#include "platform/code_page.h"
#include "support/fake_midi_owner.h"

namespace {

constexpr BYTE kUpperPosition = 0x00;
constexpr BYTE kLowerPosition = 0x38;

// Lets through as many lines as it is given, then none; counts what it was asked.
class Allowance final : public OutputBudget {
 public:
  bool MaySend(uint32_t bytes) override {
    ++asked;
    if (bytes != 227 || lines == 0) return false;
    --lines;
    return true;
  }
  int lines = 0;
  int asked = 0;
};

// Cell 0's first character as each line message carries it, with the line's position.
std::vector<std::pair<BYTE, char>> Sent(FakeMidiOwner& owner) {
  std::vector<std::pair<BYTE, char>> sent;
  for (const auto& message : owner.Longs()) {
    if (message.size() != 227) continue;
    const unsigned unit = message[6] << 12 | message[7] << 8 | message[8] << 4 | message[9];
    sent.emplace_back(message[5], static_cast<char>(unit));
  }
  owner.Clear();
  return sent;
}

class StripDisplayPacing : public testing::TestWithParam<bool> {
 protected:
  StripDisplayPacing() {
    for (int i = 0; i <= CStripDisplay::kWelcomeRefreshes; ++i) {
      budget.lines = 2;
      display.OnRefresh(false);
    }
    owner.Clear();
    budget.asked = 0;
  }
  ~StripDisplayPacing() override { SetMultibyteCodePageForTesting(false); }
  void Write(int line, const char* text) { display.SetCell(line, 0, text); }

  bool codePage = (SetMultibyteCodePageForTesting(GetParam()), true);
  FakeMidiOwner owner;
  Allowance budget;
  CStripDisplay display{owner, budget};
};

INSTANTIATE_TEST_SUITE_P(Variants, StripDisplayPacing, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& variant) { return variant.param ? "Wide" : "Narrow"; });

TEST_P(StripDisplayPacing, AHeldLineGoesOnceWithItsNewestTextTheLongestWaitingFirst) {
  // Unchanged lines ask nothing.
  display.OnRefresh(false);
  EXPECT_EQ(budget.asked, 0);

  Write(CStripDisplay::kLowerLine, "A");
  display.OnRefresh(false);
  Write(CStripDisplay::kUpperLine, "B");
  Write(CStripDisplay::kLowerLine, "C");
  display.OnRefresh(false);
  Write(CStripDisplay::kUpperLine, "D");
  display.OnRefresh(false);
  EXPECT_TRUE(Sent(owner).empty());

  // The lower line has waited longer; each goes once, with what it holds at the flush.
  budget.lines = 1;
  display.OnRefresh(false);
  EXPECT_EQ(Sent(owner), (std::vector<std::pair<BYTE, char>>{{kLowerPosition, 'C'}}));
  Write(CStripDisplay::kUpperLine, "E");
  budget.lines = 2;
  display.OnRefresh(false);
  EXPECT_EQ(Sent(owner), (std::vector<std::pair<BYTE, char>>{{kUpperPosition, 'E'}}));
  display.OnRefresh(false);
  EXPECT_TRUE(Sent(owner).empty());
}

TEST_P(StripDisplayPacing, AForcedLineStaysOwedUntilItGoesAndBlankingNeverAsks) {
  display.Reset();
  display.OnRefresh(true);
  EXPECT_TRUE(Sent(owner).empty());
  const int asked = budget.asked;
  display.Blank();
  EXPECT_EQ(owner.Longs().size(), 4u);
  EXPECT_EQ(budget.asked, asked);
  owner.Clear();

  // Unchanged text, yet owed to the hardware since the reset.
  budget.lines = 2;
  display.OnRefresh(false);
  EXPECT_EQ(Sent(owner), (std::vector<std::pair<BYTE, char>>{{kUpperPosition, ' '}, {kLowerPosition, ' '}}));
}

}  // namespace
