#include "rules/CaseRules.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using zu::text::EqualNoCaseAscii;
using zu::text::EqualNoCaseWide;
using zu::text::LessNoCaseWide;
using zu::text::LessStrcasecmp;
using zu::text::MatchesLowerCaseWide;
using zu::text::ToUpperAscii;
using zu::rules::ToLowerAscii;

TEST(CaseRulesTest, AsciiFoldsOnlyAsciiLetters) {
  const struct {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {"GPIB0::5::INSTR", "gpib0::5::instr", true},
      {"GPIB0::5::INSTR", "GPIB0::5::INSTR ", false},
      {"", "", true},
      {"abc", "abd", false},
      {"\xE9", "\xC9", false},  // Latin-1 bytes keep their case
      {"[", "{", false},        // 0x5B and 0x7B differ by the case bit, but are no letters
      {"@", "`", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EqualNoCaseAscii(c.a, c.b), c.equal) << c.a << " / " << c.b;
    EXPECT_EQ(ToUpperAscii(c.a) == ToUpperAscii(c.b), c.equal) << c.a << " / " << c.b;
    EXPECT_EQ(ToLowerAscii(c.a) == ToLowerAscii(c.b), c.equal) << c.a << " / " << c.b;
  }
  EXPECT_EQ(ToUpperAscii("tcpip0::host-1::inst0::instr"), "TCPIP0::HOST-1::INST0::INSTR");
  EXPECT_EQ(ToLowerAscii("Content-Type: Text/HTML; Z[@\xC9"), "content-type: text/html; z[@\xC9");
  EXPECT_FALSE(EqualNoCaseAscii(std::string("a\0b", 3), "a"));  // the whole text counts
}

TEST(CaseRulesTest, WideRulesUpperOrLowerWithTheLocale) {
  // The tests run in the "C" locale, where towupper and towlower change ASCII letters alone.
  EXPECT_TRUE(EqualNoCaseWide(L"Usb0::0x1::Raw", L"USB0::0X1::RAW"));
  EXPECT_FALSE(EqualNoCaseWide(L"\u00E9", L"\u00C9"));
  EXPECT_FALSE(EqualNoCaseWide(L"ab", L"abc"));
  EXPECT_TRUE(MatchesLowerCaseWide(L"ZU-Visa", L"zu-visa"));
  EXPECT_FALSE(MatchesLowerCaseWide(L"zu-visa", L"ZU-VISA"));  // the second text must be lower case
  EXPECT_FALSE(MatchesLowerCaseWide(L"zu-vis", L"zu-visa"));
}

TEST(CaseRulesTest, WideOrderKeepsTheFirstFormOfAName) {
  std::set<std::wstring, LessNoCaseWide> names;
  for (const wchar_t* name :
       {L"gpib0::5::INSTR", L"ASRL1::INSTR", L"GPIB0::5::instr", L"asrl10::INSTR", L"a"}) {
    names.insert(name);
  }
  EXPECT_EQ(std::vector<std::wstring>(names.begin(), names.end()),
            (std::vector<std::wstring>{L"a", L"asrl10::INSTR", L"ASRL1::INSTR",
                                       L"gpib0::5::INSTR"}));
  // '_' (0x5F) sorts after the upper-case letters and before the lower-case ones: a rule
  // that folded to lower case would order these two the other way.
  EXPECT_TRUE(LessNoCaseWide()(L"z", L"_"));
  EXPECT_FALSE(LessNoCaseWide()(L"_", L"z"));
}

TEST(CaseRulesTest, StrcasecmpOrderFoldsToLowerCase) {
  // strcasecmp compares lower-case forms: '_' (0x5F) sorts before the letters.
  EXPECT_TRUE(LessStrcasecmp()("_", "z"));
  EXPECT_FALSE(LessStrcasecmp()("Z", "_"));
  EXPECT_FALSE(LessStrcasecmp()("GPIB0::5::INSTR", "gpib0::5::instr"));
  EXPECT_FALSE(LessStrcasecmp()("gpib0::5::instr", "GPIB0::5::INSTR"));
  EXPECT_TRUE(LessStrcasecmp()("asrl10::INSTR", "ASRL1::INSTR"));
}

}  // namespace
