/*
 * Runs FitValueText in place on value texts of the kind a host returns and requires a result of
 * exactly the asked width. Unit characters go first, then short texts are padded on the left and
 * long ones cut on the right: "+12.0 dB" at width 4 becomes "+12.0", then "+12.", then " +12".
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "params/value_text_fit.h"

namespace {

struct FitCase {
  const char* text;
  std::size_t width;
  const char* fitted;
};

class FitValueTextTest : public testing::TestWithParam<FitCase> {};

TEST_P(FitValueTextTest, FitsTheWidthExactly) {
  const FitCase& c = GetParam();
  char buffer[16];
  // The filler makes a lost terminator visible: the string would run on into '#' and fail both
  // checks. The buffer must hold the longer of text and width, plus the terminator.
  std::memset(buffer, '#', sizeof buffer);
  std::strcpy(buffer, c.text);
  FitValueText(buffer, c.width);
  EXPECT_EQ(std::string(buffer), c.fitted) << "from \"" << c.text << "\" at width " << c.width;
  EXPECT_EQ(std::strlen(buffer), c.width);
}

INSTANTIATE_TEST_SUITE_P(HostTexts, FitValueTextTest,
                         testing::Values(FitCase{"100.0%", 5, "100.0"},  // the percent sign goes, nothing is cut
                                         FitCase{"100.0%", 4, " 100"},   // a cut ending on a full stop drops it
                                         FitCase{" -3.5 dB", 4, "-3.5"}, FitCase{" -3.5 dB", 5, " -3.5"},
                                         FitCase{"-3.5 dB", 4, "-3.5"}, FitCase{"+12.0 dB", 4, " +12"},
                                         FitCase{"-INF", 4, "-INF"}, FitCase{"12.5", 3, " 12"},
                                         FitCase{"12.5", 4, "12.5"}, FitCase{"7", 4, "   7"},
                                         FitCase{"123456", 5, "12345"}, FitCase{"C", 5, "    C"},
                                         FitCase{"L23", 5, "  L23"},
                                         // nothing but characters of the removed set
                                         FitCase{" dB", 4, "    "}, FitCase{"", 5, "     "}));

TEST(FitValueText, IgnoresANullText) { FitValueText(nullptr, 4); }

}  // namespace
