#include "rules/SerialWords.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rules/PropertyTagTable.h"

namespace {

using namespace zu::rules;

// Each table, both ways, and what it does not know.
TEST(CodeWordTables, NameEachCodeOnceBothWays) {
  struct Case {
    const char* table;
    CodeWords words;
    std::vector<std::string> list;
    std::vector<int64_t> codes;
  };
  const Case cases[] = {
      {"parity", ParityWords(), {"none", "odd", "even", "mark", "space"}, {0, 1, 2, 3, 4}},
      {"stop bits", StopBitsWords(), {"1", "1.5", "2"}, {10, 15, 20}},
      {"flow control", FlowControlWords(), {"none", "xon", "rts", "dtr"}, {0, 1, 2, 4}},
      {"interface kinds", InterfaceKindWords(), {"backplane", "PXI", "USB", "GPIB", "VXI", "serial", "TCPIP"},
       {0, 1, 2, 3, 4, 5, 6}},
      {"backplane kinds", BackplaneKindWords(), {"PXI", "VXI"}, {1, 4}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(WordList(c.words), c.list) << c.table;
    for (size_t i = 0; i < c.list.size(); ++i) {
      EXPECT_EQ(CodeOf(c.words, c.list[i]), c.codes[i]) << c.table << " " << c.list[i];
      EXPECT_STREQ(WordOf(c.words, c.codes[i]), c.list[i].c_str()) << c.table;
      EXPECT_STREQ(WordOfCodeText(c.words, std::to_string(c.codes[i])), c.list[i].c_str()) << c.table;
    }
    EXPECT_EQ(WordOf(c.words, 3000), nullptr) << c.table;
    EXPECT_EQ(WordOf(c.words, -1), nullptr) << c.table;
    EXPECT_EQ(CodeOf(c.words, ""), std::nullopt) << c.table;
    EXPECT_EQ(CodeOf(c.words, "NONE"), std::nullopt) << c.table;  // words are exact
    EXPECT_EQ(WordOfCodeText(c.words, "0" + std::to_string(c.codes.back())), nullptr) << c.table;
    EXPECT_EQ(WordOfCodeText(c.words, ""), nullptr) << c.table;
  }
}

TEST(SerialWords, DataBitsAreFiveToEight) {
  for (int64_t bits = -1; bits <= 10; ++bits) EXPECT_EQ(IsDataBits(bits), bits >= 5 && bits <= 8) << bits;
}

}  // namespace
