#include "simvisa/VisaRegex.h"

#include <gtest/gtest.h>

namespace simvisa {
namespace {

struct MatchCase {
  const char* pattern;
  const char* text;
  bool matches;
};

class VisaRegexMatchTest : public ::testing::TestWithParam<MatchCase> {};

TEST_P(VisaRegexMatchTest, MatchesWholeNameIgnoringCase) {
  const MatchCase& c = GetParam();
  VisaRegex regex;
  ASSERT_TRUE(VisaRegex::Compile(c.pattern, &regex)) << c.pattern;
  EXPECT_EQ(regex.Matches(c.text), c.matches) << c.pattern << " on " << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Table, VisaRegexMatchTest,
    ::testing::Values(
        // '?' is one character, '*' and '+' repeat what precedes them.
        MatchCase{"?*", "", true}, MatchCase{"?*", "GPIB0::5::INSTR", true},
        MatchCase{"?", "", false}, MatchCase{"?", "A", true}, MatchCase{"?", "AB", false},
        MatchCase{"?*::INSTR", "ASRL1::INSTR", true},
        MatchCase{"?*::INSTR", "ASRL1::INSTR::X", false},  // anchored at the end
        MatchCase{"::INSTR", "ASRL1::INSTR", false},       // and at the start
        MatchCase{"GPIB?*INSTR", "GPIB0::5::INSTR", true},
        MatchCase{"GPIB?*INSTR", "VXI0::5::INSTR", false},
        MatchCase{"gpib?*instr", "GPIB0::5::INSTR", true},  // letters ignore case
        MatchCase{"GPIB0::5::INSTR", "gpib0::5::instr", true},
        MatchCase{"AB*C", "AC", true}, MatchCase{"AB*C", "ABBBC", true},
        MatchCase{"AB+C", "AC", false}, MatchCase{"AB+C", "ABBC", true},
        MatchCase{"A(BC)*D", "ABCBCD", true}, MatchCase{"A(BC)*D", "ABCBD", false},
        MatchCase{"A(BC)+D", "AD", false},
        // Lists and ranges, also negated.
        MatchCase{"USB[0-9]::?*", "USB3::0x1::0x2::S::INSTR", true},
        MatchCase{"USB[0-9]::?*", "USBX::0x1", false},
        MatchCase{"ASRL[^0]::INSTR", "ASRL1::INSTR", true},
        MatchCase{"ASRL[^0]::INSTR", "ASRL0::INSTR", false},
        MatchCase{"[a-c]+", "AbC", true}, MatchCase{"[a-c]+", "abd", false},
        MatchCase{"[^a-c]+", "XYZ", true}, MatchCase{"[^a]", "A", false},
        MatchCase{"[-x]", "-", true}, MatchCase{"[x-]", "-", true},
        // Alternation takes whole expressions: VXI|GPIB is (VXI)|(GPIB).
        MatchCase{"VXI|GPIB", "VXI", true}, MatchCase{"VXI|GPIB", "GPIB", true},
        MatchCase{"VXI|GPIB", "VXGPIB", false},
        MatchCase{"?*::(BACKPLANE|INSTR|RAW|SOCKET)", "PXI0::1::BACKPLANE", true},
        MatchCase{"?*::(BACKPLANE|INSTR|RAW|SOCKET)", "TCPIP0::h::5025::SOCKET", true},
        MatchCase{"?*::(BACKPLANE|INSTR|RAW|SOCKET)", "GPIB0::INTFC", false},
        MatchCase{"(GPIB|ASRL)?*", "ASRL4::INSTR", true},
        // A backslash makes the next character ordinary.
        MatchCase{"A\\?", "A?", true}, MatchCase{"A\\?", "AB", false},
        MatchCase{"A\\*", "A*", true}, MatchCase{"A\\*", "A", false},
        MatchCase{"\\(x\\)", "(x)", true}, MatchCase{"[\\]]", "]", true},
        // Other punctuation stands for itself.
        MatchCase{"PXI0::3-12.0::INSTR", "PXI0::3-12.0::INSTR", true},
        MatchCase{"PXI0::3-12.0::INSTR", "PXI0::3-12X0::INSTR", false},
        MatchCase{"a.b", "axb", false},
        // Nested repetition of something that can be empty terminates.
        MatchCase{"(A*)*B", "AAAB", true}, MatchCase{"(A*)*B", "AAAC", false}));

TEST(VisaRegexTest, RejectsMalformedPatterns) {
  for (const char* bad : {"", "(", ")", "(A", "A)", "[", "[]", "[^]", "[A", "*A", "+", "A|",
                          "|A", "A||B", "()", "A\\", "[z-a]", "(*)", "A|*"}) {
    VisaRegex regex;
    EXPECT_FALSE(VisaRegex::Compile(bad, &regex)) << "'" << bad << "'";
  }
}

TEST(VisaRegexTest, DeepNestingIsRefusedAndLongChainsCompile) {
  VisaRegex regex;
  std::string nested = std::string(64, '(') + "A" + std::string(64, ')');
  EXPECT_TRUE(VisaRegex::Compile(nested, &regex));
  EXPECT_TRUE(regex.Matches("a"));
  EXPECT_FALSE(VisaRegex::Compile("(" + nested + ")", &regex));
  EXPECT_FALSE(VisaRegex::Compile(std::string(100000, '(') + "A", &regex));
  std::string chain;
  for (int i = 0; i < 10000; ++i) chain += "A*";
  ASSERT_TRUE(VisaRegex::Compile(chain, &regex));
  EXPECT_TRUE(regex.Matches(std::string(300, 'a')));
}

TEST(VisaRegexTest, HostilePatternFinishesOnLongText) {
  // Exponential for a backtracking matcher; linear here.
  VisaRegex regex;
  ASSERT_TRUE(VisaRegex::Compile("(?*)*(?*)*(?*)*X", &regex));
  EXPECT_FALSE(regex.Matches(std::string(255, 'A')));
  EXPECT_TRUE(regex.Matches(std::string(254, 'A') + "x"));
}

}  // namespace
}  // namespace simvisa
