/*
 * Runs ParseIdnAnswer over a table of answers with the four fields expected of each, then
 * CleanText over every byte value. The table covers the splitting, quoting, cutting and decoding
 * rules; the second test looks only for control characters left in the output.
 */
#include "tools/identify/IdnAnswer.h"

#include <gtest/gtest.h>

#include <string>

namespace identify {
namespace {

// The expected fields stand in the order manufacturer, model, serial number, firmware. A row that
// leaves out the last member is an answer that was read to its end.
struct Case {
  const char* label;
  std::string answer;
  RsrcIdentification expected;
  bool truncated = false;
};

// A std::string made from a plain literal ends at the first NUL, so a row with NUL bytes gives its
// length: the 16 below counts both NULs and leaves out the literal's terminator.
std::string Bytes(const char* text, size_t size) { return std::string(text, size); }

TEST(IdnAnswerTest, AnswersAreTakenApartIntoFourCleanFields) {
  const std::string long300(300, 'x');
  // 253 is kMaxFieldBytes, 256, less the three bytes of the mark, so a cut field of single-byte
  // characters is exactly 256 bytes long.
  const std::string cut = std::string(253, 'x') + "...";
  // A three-byte character across the cut: it goes whole, never half.
  const std::string euros = std::string(252, 'x') + "\xE2\x82\xAC\xE2\x82\xAC";
  // Two rows need tracing. The field of 252 x and two euro signs has 258 bytes; the cut at 253
  // would fall on the second byte of the first euro sign, so it moves back to 252 and the result
  // is 255 bytes with the mark. The cut answer "Q,M,S12" has no firmware, so the mark goes on the
  // serial number, the last field that holds anything.
  const Case cases[] = {
      {"the standard's form", "Quendrix,QX-34465A,QX51004417,A.02.14\n",
       {"Quendrix", "QX-34465A", "QX51004417", "A.02.14"}},
      {"CR LF at the end", "Q,M,S,F\r\n", {"Q", "M", "S", "F"}},
      {"blanks around and inside fields", "  Harbor   Test , HT-53230  Counter ,HT0042 ,  2.10  ",
       {"Harbor Test", "HT-53230 Counter", "HT0042", "2.10"}},
      {"two fields", "Quendrix,QX-2400", {"Quendrix", "QX-2400", "", ""}},
      {"three fields", "Q,M,S", {"Q", "M", "S", ""}},
      {"no serial number or firmware level (the standard's 0)", "Q,M,0,0", {"Q", "M", "", ""}},
      {"a 0 model stays, and so does a serial number that merely holds 0", "Q,0,00,0.1", {"Q", "0", "00", "0.1"}},
      {"more commas stay in the firmware", "Q,M,S,1.2,build 7,beta", {"Q", "M", "S", "1.2,build 7,beta"}},
      {"no comma: all model", "HP 3478A\n", {"", "HP 3478A", "", ""}},
      {"quoted fields", "\"Quendrix\", 'QX-1' ,\"S 1\",\"\"", {"Quendrix", "QX-1", "S 1", ""}},
      {"a lone quote stays", "Q\"uendrix,M,S,F", {"Q\"uendrix", "M", "S", "F"}},
      {"empty fields", ",,,", {"", "", "", ""}},
      {"nothing", "", {"", "", "", ""}},
      {"blanks only", " \r\n", {"", "", "", ""}},
      {"NUL bytes", Bytes("Quen\0drix,M\0,S,F", 16), {"Quen drix", "M", "S", "F"}},
      {"control characters XML cannot carry", "Q\x01\x02R,M\x1B[31m,S\x7F,F\x0B", {"Q R", "M [31m", "S", "F"}},
      {"tab, CR and LF inside", "Q\tR,M\r\nN,S,F", {"Q R", "M N", "S", "F"}},
      {"C1 controls", "Q\xC2\x85R,M,S,F", {"Q R", "M", "S", "F"}},
      {"invalid UTF-8", "Q\xFF\xFER,M\xC3,S\xED\xA0\x80,F", {"Q\xEF\xBF\xBD\xEF\xBF\xBDR", "M\xEF\xBF\xBD",
                                                              "S\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", "F"}},
      {"overlong UTF-8", "Q\xC0\xAF,M,S,F", {"Q\xEF\xBF\xBD\xEF\xBF\xBD", "M", "S", "F"}},
      {"non-characters U+FFFE and U+FFFF", "Q\xEF\xBF\xBEX\xEF\xBF\xBF,M,S,F", {"Q X", "M", "S", "F"}},
      {"valid UTF-8 stays", "Lumen M\xC3\xA9trologie,\xE2\x84\xA6-1,\xF0\x9F\x94\xA7,1",
       {"Lumen M\xC3\xA9trologie", "\xE2\x84\xA6-1", "\xF0\x9F\x94\xA7", "1"}},
      {"a field too long is cut and marked", "Q," + long300 + ",S,F", {"Q", cut, "S", "F"}},
      {"a cut falls on a character boundary", euros + ",M,S,F",
       {std::string(252, 'x') + "...", "M", "S", "F"}},
      {"a cut answer is marked on its last field", "Q,M,S12", {"Q", "M", "S12...", ""}, true},
      {"a cut answer of one field", "QQQ", {"", "QQQ...", "", ""}, true},
  };
  for (const Case& c : cases) {
    // Adds the row's label to a failure's message; the checks below are EXPECT, so one bad row
    // does not hide the ones after it.
    SCOPED_TRACE(c.label);
    const RsrcIdentification got = ParseIdnAnswer(c.answer, c.truncated);
    EXPECT_EQ(got.manufacturer, c.expected.manufacturer);
    EXPECT_EQ(got.model, c.expected.model);
    EXPECT_EQ(got.serialNum, c.expected.serialNum);
    EXPECT_EQ(got.firmwareRev, c.expected.firmwareRev);
    // Holds for every row, so it also proves that the mark is counted within the limit and not
    // added on top.
    for (const std::string* field : {&got.manufacturer, &got.model, &got.serialNum, &got.firmwareRev})
      EXPECT_LE(field->size(), kMaxFieldBytes);
  }
}

// Whatever comes in, every byte that goes out is printable UTF-8 that XML 1.0 can carry.
TEST(IdnAnswerTest, EveryByteValueComesOutAsTextXmlCanCarry) {
  std::string all;
  for (int byte = 0; byte < 256; ++byte) all += static_cast<char>(byte);
  // Doubling the run also puts 0xFF directly before 0x00, a pair that a single ascending run does
  // not have.
  const std::string clean = CleanText(all + all);
  for (size_t i = 0; i < clean.size(); ++i) {
    const auto c = static_cast<unsigned char>(clean[i]);
    ASSERT_FALSE(c < 0x20 || c == 0x7F) << "control byte " << int(c) << " at " << i;
    // In UTF-8 the C1 controls U+0080 to U+009F are the byte 0xC2 followed by 0x80 to 0x9F. From
    // 0xA0 on the pair is an ordinary character, so 0xC2 alone is no failure.
    if (c == 0xC2 && i + 1 < clean.size()) {
      ASSERT_FALSE(static_cast<unsigned char>(clean[i + 1]) < 0xA0) << "C1 control at " << i;
    }
  }
}

}  // namespace
}  // namespace identify
