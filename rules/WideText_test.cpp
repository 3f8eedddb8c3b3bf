/*
 * Checks the conversion between UTF-8 and wide text: well-formed text in both directions,
 * malformed bytes, wide values that are no code point, and null pointers. Two parameterized suites
 * each run one body over a table of texts, and the other tests call the functions directly. The
 * rule behind the expected values is that a bad byte costs one U+FFFD and the work goes on at the
 * very next byte. The wide cases need a wchar_t that can hold values above 0xFFFF.
 */
#include "rules/WideText.h"

#include <gtest/gtest.h>

namespace zu::dsc {
namespace {

struct RoundTrip {
  const char* utf8;
  const wchar_t* wide;
};

class WideTextRoundTripTest : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(WideTextRoundTripTest, BothDirections) {
  EXPECT_EQ(Widen(GetParam().utf8), GetParam().wide);
  EXPECT_EQ(Narrow(GetParam().wide), GetParam().utf8);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, WideTextRoundTripTest,
    ::testing::Values(RoundTrip{"", L""}, RoundTrip{"GPIB0::12::INSTR", L"GPIB0::12::INSTR"},
                      RoundTrip{"\xc2\xb5s", L"\u00b5s"},                   // 2 bytes
                      RoundTrip{"\xe2\x82\xac", L"\u20ac"},                 // 3 bytes
                      RoundTrip{"\xf0\x9f\x98\x80", L"\U0001F600"},         // 4 bytes
                      RoundTrip{"\xf4\x8f\xbf\xbf", L"\U0010FFFF"}));       // highest

struct BadUtf8 {
  // Strings that know their length, where RoundTrip has plain pointers, because one input contains
  // a zero byte.
  std::string utf8;
  std::wstring wide;
};

class WideTextInvalidUtf8Test : public ::testing::TestWithParam<BadUtf8> {};

TEST_P(WideTextInvalidUtf8Test, BadBytesBecomeReplacementCharacters) {
  EXPECT_EQ(Widen(GetParam().utf8), GetParam().wide);
}

// The last row is valid text: the explicit length of 3 keeps the zero byte and the b after it, and
// both must come through.
INSTANTIATE_TEST_SUITE_P(
    Inputs, WideTextInvalidUtf8Test,
    ::testing::Values(BadUtf8{"\xff", L"\uFFFD"}, BadUtf8{"a\x80z", L"a\uFFFDz"},
                      BadUtf8{"\xc0\xaf", L"\uFFFD\uFFFD"},               // overlong '/'
                      BadUtf8{"\xed\xa0\x80", L"\uFFFD\uFFFD\uFFFD"},     // surrogate
                      BadUtf8{"\xf4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD"},  // > U+10FFFF
                      BadUtf8{"\xe2\x82", L"\uFFFD\uFFFD"},               // cut short
                      BadUtf8{"\xe2\x82x", L"\uFFFD\uFFFDx"},
                      BadUtf8{std::string("a\0b", 3), std::wstring(L"a\0b", 3)}));

TEST(WideTextTest, WideValuesOutsideUnicodeBecomeReplacementCharacters) {
  std::wstring bad;
  bad += static_cast<wchar_t>(0xD800);
  bad += static_cast<wchar_t>(0x110000);
  bad += static_cast<wchar_t>(-1);
  // Shows that the conversion carries on after three bad values in a row, each of which became the
  // bytes EF BF BD.
  bad += L'x';
  EXPECT_EQ(Narrow(bad), "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbdx");
}

// The decoder alone, as a program that walks text itself sees it: how far each step goes.
TEST(WideTextTest, EachDecodingStepTakesOneSequenceOrOneBadByte) {
  struct Step {
    std::string utf8;
    char32_t code;
    size_t length;
  };
  // U+FFFD is both the answer to a bad byte and the proper decoding of EF BF BD, so the code alone
  // can't tell them apart; the length does, 1 against 3.
  const Step steps[] = {
      {"a", U'a', 1},          {"\xc2\xb5s", 0xB5, 2},  {"\xf0\x9f\x98\x80", 0x1F600, 4},
      {"\xc0\xaf", 0xFFFD, 1}, {"\xe2\x82", 0xFFFD, 1}, {"\xef\xbf\xbd", 0xFFFD, 3},
      {"\xf5\x80\x80\x80", 0xFFFD, 1},
  };
  for (const Step& step : steps) {
    size_t i = 0;
    EXPECT_EQ(DecodeUtf8(step.utf8.data(), step.utf8.size(), i), step.code) << step.utf8;
    EXPECT_EQ(i, step.length) << step.utf8;
    std::string encoded;
    AppendUtf8(encoded, step.code);
    // A bad byte is not restored by encoding: C0 decodes to U+FFFD, which is written as three
    // bytes.
    EXPECT_EQ(encoded, step.code == 0xFFFD ? "\xef\xbf\xbd" : step.utf8.substr(0, step.length));
    // Each text is valid UTF-8 exactly when its first step is no bad byte (the rest is ASCII).
    const bool valid = step.code != 0xFFFD || step.length == 3;
    EXPECT_EQ(IsValidUtf8(step.utf8.data(), step.utf8.size()), valid) << step.utf8;
  }
  EXPECT_TRUE(IsValidUtf8("", 0));
  EXPECT_FALSE(IsValidUtf8("ok\xff", 3));
}

TEST(WideTextTest, NullPointersGiveEmptyText) {
  EXPECT_EQ(Narrow(static_cast<const wchar_t*>(nullptr)), "");
  EXPECT_EQ(Widen(static_cast<const char*>(nullptr)), L"");
}

}  // namespace
}  // namespace zu::dsc
