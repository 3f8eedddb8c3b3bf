/*
 * Checks the text builder against exact expected texts and, in places, against an independent JSON
 * parser. The fixture prepares a buffer around "{}", and its tests chain the position one
 * insertion returns into the next, or search for the root's end again once the text has moved. The
 * last two tests use their own buffers to reach exact size limits and malformed texts.
 */
#include "foundation/jsonz/TextBuilder.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace jsonz {
namespace {

class TextBuilderTest : public ::testing::Test {
 protected:
  // Filling with 'x' first proves that preparation clears the free room itself: a leftover 'x'
  // would be met before the 'J' and make insertions fail.
  explicit TextBuilderTest(size_t size = 128) : buffer_(size, 'x') {
    EXPECT_TRUE(PrepareBuffer(buffer_.data(), buffer_.size(), "{}"));
  }
  char* Root() { return FindRootEnd(buffer_.data()); }
  std::string Text() const { return buffer_.data(); }

  std::vector<char> buffer_;
};

TEST_F(TextBuilderTest, MembersNestAndTakeCommasBetweenSiblingsOnly) {
  char* p = AddString(Root(), "a", "x");
  p = AddInt(p, "i", -7);
  char* inner = AddObject(p, "o");
  char* q = AddUnsigned(inner, "u", 4000000000u);
  AddBool(q, "b", false);
  // The inner members pushed the root's closing brace to the right, so its position is searched
  // for again.
  char* list = AddArray(Root(), "l");
  char* e = AddNull(list, nullptr);
  e = AddInt64(e, nullptr, -9000000000LL);
  AddUInt64(e, nullptr, 18000000000000000000ULL);
  EXPECT_EQ(Text(), R"({"a":"x","i":-7,"o":{"u":4000000000,"b":false},)"
                    R"("l":[null,-9000000000,18000000000000000000]})");
  EXPECT_TRUE(nlohmann::json::accept(Text()));
}

TEST_F(TextBuilderTest, InsertionInTheMiddleMovesTheRest) {
  char* first = AddString(Root(), "first", "1");
  AddString(Root(), "last", "3");
  // The position after "first" is still valid because "last" went in to its right. The comma
  // already there now separates "middle" from "last".
  AddString(first, "middle", "2");
  EXPECT_EQ(Text(), R"({"first":"1","middle":"2","last":"3"})");
}

TEST_F(TextBuilderTest, EscapesControlBytesQuotesAndBackslashes) {
  struct Case {
    const char* raw;
    const char* escaped;
  };
  const Case cases[] = {
      {"q\"b\\t\tc\x01", R"(q\"b\\t\tc\u0001)"},
      {"\b\n\f\r", R"(\b\n\f\r)"},
      {"\x1f\x7f", R"(\u001f\u007f)"},
      {"gr\xc3\xbc\xc3\x9f", "gr\xc3\xbc\xc3\x9f"},  // UTF-8 unchanged
  };
  for (const Case& c : cases) {
    // Starts each case from an empty object, so that the cases do not share the buffer's room.
    ASSERT_TRUE(PrepareBuffer(buffer_.data(), buffer_.size(), "{}"));
    // Using the raw text as key and value covers both places where escaping happens.
    ASSERT_NE(AddString(Root(), c.raw, c.raw), nullptr) << c.escaped;
    EXPECT_EQ(Text(), std::string("{\"") + c.escaped + "\":\"" + c.escaped + "\"}");
    const auto parsed = nlohmann::json::parse(Text());
    EXPECT_EQ(parsed.at(c.raw), c.raw);
  }
}

TEST_F(TextBuilderTest, DoublesUseSignificantDigitsAndNoNonFiniteValues) {
  char* p = AddDouble(Root(), "d", 0.5);
  p = AddDouble(p, "big", 1e300);
  AddDouble(p, "nan", 0.0 / 0.0);
  EXPECT_EQ(Text(), R"({"d":0.5,"big":1.0000000000000000525e+300,"nan":null})");
}

TEST(TextBuilder, FullBufferRefusesAndKeepsTheText) {
  // 9 bytes: "[]", its NUL, five free bytes, 'J'.
  std::vector<char> buffer(9);
  ASSERT_TRUE(PrepareBuffer(buffer.data(), buffer.size(), "[]"));
  EXPECT_EQ(buffer.back(), 'J');
  char* inside = buffer.data() + 1;
  EXPECT_EQ(AddString(inside, nullptr, "12345"), nullptr);  // 7 bytes with its quotes
  EXPECT_STREQ(buffer.data(), "[]");
  char* after = AddBool(inside, nullptr, false);  // exactly the five free bytes
  ASSERT_NE(after, nullptr);
  EXPECT_STREQ(buffer.data(), "[false]");
  EXPECT_EQ(buffer.back(), 'J');
  // The text now fills the buffer, and a comma with null would need 5 more bytes.
  EXPECT_EQ(AddNull(after, nullptr), nullptr);
  EXPECT_STREQ(buffer.data(), "[false]");
  EXPECT_FALSE(PrepareBuffer(buffer.data(), 3, "{}"));  // text, NUL and 'J' need 4
}

TEST(TextBuilder, RootEndSkipsBracesInsideStringsAndNestedValues) {
  std::vector<char> buffer(256);
  // The first value holds braces and an escaped quote, so a scan that merely counted brackets
  // would stop too early.
  const char* text = R"({"a":"}{\"}","b":[1,{"c":{}},true],"d":-1.5e3,"e":null})";
  ASSERT_TRUE(PrepareBuffer(buffer.data(), buffer.size(), text));
  char* end = FindRootEnd(buffer.data());
  ASSERT_NE(end, nullptr);
  EXPECT_EQ(end - buffer.data(), static_cast<long>(std::string(text).size()) - 1);
  // In order: no text, a root that is not an object, a missing value, an unclosed string and a
  // missing colon.
  for (const char* bad : {"", "[1]", R"({"a":)", R"({"a":"open)", R"({"a" 1})"}) {
    ASSERT_TRUE(PrepareBuffer(buffer.data(), buffer.size(), bad));
    EXPECT_EQ(FindRootEnd(buffer.data()), nullptr) << bad;
  }
}

}  // namespace
}  // namespace jsonz
