#include "rules/AliasRules.h"

#include <gtest/gtest.h>

#include <string>

#include "rules/WideText.h"

namespace {

using zu::text::IsAsciiWordAlias;
using zu::text::IsDelimiterFreeAlias;
using zu::text::IsQuotableAliasRecord;
using zu::text::IsWideWordAlias;

// One row per text, one column per rule: where the rules part is the point of having four.
TEST(AliasRulesTest, EachRuleAdmitsItsOwnTexts) {
  const struct {
    std::string text;
    bool delimiterFree;
    bool quotable;  // as the alias of a record naming GPIB0::5::INSTR
    bool wideWord;
    bool asciiWord;
  } cases[] = {
      {"Scope_1", true, true, true, true},
      {"dmm-2", true, true, true, true},
      {"", true, false, true, true},  // no alias: fine to check, no record to write
      {std::string(80, 'a'), true, true, true, true},
      {std::string(81, 'a'), true, true, false, false},
      {"my scope", false, true, false, false},
      {"a:b", false, true, false, false},
      {"it's", false, false, false, false},
      {"say\"hi\"", false, true, false, false},
      {"a.b", true, true, false, false},
      {"a,b", true, true, false, false},
      {"caf\xC3\xA9", true, true, false, false},  // U+00E9: no letter to iswalnum in "C"
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsDelimiterFreeAlias(c.text), c.delimiterFree) << c.text;
    EXPECT_EQ(IsQuotableAliasRecord(c.text, "GPIB0::5::INSTR"), c.quotable) << c.text;
    EXPECT_EQ(IsWideWordAlias(zu::dsc::Widen(c.text)), c.wideWord) << c.text;
    EXPECT_EQ(IsAsciiWordAlias(c.text), c.asciiWord) << c.text;
  }
}

TEST(AliasRulesTest, ARecordNeedsAQuotableName) {
  EXPECT_FALSE(IsQuotableAliasRecord("dmm", ""));
  EXPECT_FALSE(IsQuotableAliasRecord("dmm", "TCPIP0::o'neil::INSTR"));
  EXPECT_TRUE(IsQuotableAliasRecord("dmm", "TCPIP0::host name::INSTR"));
}

TEST(AliasRulesTest, LengthCountsCharactersNotBytes) {
  // 80 wide characters pass the expert's rule however many bytes their UTF-8 takes; the
  // driver's rule sees bytes and wants ASCII anyway.
  EXPECT_TRUE(IsWideWordAlias(std::wstring(80, L'7')));
  EXPECT_FALSE(IsWideWordAlias(std::wstring(79, L'7') + L' '));
  EXPECT_FALSE(IsAsciiWordAlias(std::string("ab\0c", 4)));  // an embedded NUL is no letter
}

}  // namespace
