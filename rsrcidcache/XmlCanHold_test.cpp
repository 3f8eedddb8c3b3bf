/*
 * Runs one table of byte strings through both overloads: each text alone, then in each field of an
 * otherwise plain record. Rows on both sides of a limit, such as ED 9F BF and ED A0 80, pin where
 * refusal starts.
 */
#include "rsrcidcache/XmlCanHold.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Text {
  const char* what;
  std::string text;
  bool holds;
};

// The NUL row passes a length because a bare literal would end at the NUL, leaving "a", which
// holds. The literal "\xED\xA0" "A" is split so that A isn't read as another hex digit.
const std::vector<Text> kTexts = {
    {"empty", "", true},
    {"plain", "GPIB0::1::INSTR", true},
    {"tab, line feed, carriage return", "a\tb\nc\rd", true},
    {"NUL", std::string("a\0b", 3), false},
    {"SOH", "\x01", false},
    {"unit separator", "x\x1F", false},
    {"vertical tab", "\v", false},
    {"DEL", "\x7F", true},
    {"two-byte UTF-8", "\xC3\xA9", true},
    {"last code point before the surrogates", "\xED\x9F\xBF", true},
    {"first surrogate", "\xED\xA0\x80", false},
    {"last surrogate", "a\xED\xBF\xBF", false},
    {"surrogate bytes without a continuation", "\xED\xA0" "A", true},
    {"surrogate cut short at the end", "\xED\xA0", true},
    {"U+FFFD", "\xEF\xBF\xBD", true},
    {"U+FFFE", "\xEF\xBF\xBE", false},
    {"U+FFFF", "z\xEF\xBF\xBFz", false},
    {"U+FFFF cut short at the end", "\xEF\xBF", true},
    {"four-byte UTF-8", "\xF0\x9F\x98\x80", true},
    {"bytes that are not UTF-8", "\xFF\xFE\x80\xC0", true},
};

TEST(XmlCanHold, RefusesOnlyWhatXml10CannotCarry) {
  for (const Text& text : kTexts) {
    SCOPED_TRACE(text.what);
    EXPECT_EQ(XmlCanHold(text.text), text.holds);
    // A record holds when every one of its four texts does, wherever the text stands.
    for (int field = 0; field < 4; ++field) {
      // Built anew for each field, so only the text under test can cause a refusal.
      RsrcIdentification record{"Acme", "X1", "42", "1.0"};
      std::string* fields[] = {&record.manufacturer, &record.model, &record.serialNum,
                               &record.firmwareRev};
      *fields[field] = text.text;
      EXPECT_EQ(XmlCanHold(record), text.holds) << "field " << field;
    }
  }
}

}  // namespace
