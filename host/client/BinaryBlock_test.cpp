// The block parser fed each answer whole, at every split into two pieces (the header's split
// points included) and byte by byte: the same data, the same bytes left after the block, the
// same error.
#include "host/client/BinaryBlock.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace visasys {
namespace {

struct Outcome {
  std::string data;
  std::string after;  // bytes of the answer that follow the block
  std::string error;  // "" when the block is whole
  bool operator==(const Outcome& other) const {
    return data == other.data && after == other.after && error == other.error;
  }
};

std::ostream& operator<<(std::ostream& out, const Outcome& o) {
  return out << "{data " << testing::PrintToString(o.data) << ", after " << testing::PrintToString(o.after)
             << ", error " << testing::PrintToString(o.error) << "}";
}

// Feeds `pieces` in order until the block is complete; the answer then ends.
Outcome Parse(const std::vector<std::string>& pieces) {
  Outcome outcome;
  BlockParser parser([&](const char* data, size_t size) {
    EXPECT_GT(size, 0u);
    outcome.data.append(data, size);
  });
  try {
    for (const std::string& piece : pieces) {
      if (parser.complete()) {
        outcome.after += piece;
        continue;
      }
      const size_t used = parser.Feed(piece.data(), piece.size());
      outcome.after += piece.substr(used);
    }
    parser.Finish();
    EXPECT_EQ(parser.delivered(), outcome.data.size());
  } catch (const BlockError& error) {
    outcome.error = error.what();
  }
  return outcome;
}

TEST(BinaryBlockTest, EverySplitOfAnAnswerGivesTheSameBlock) {
  const std::string binary("\0\n\r#\xff", 5);
  struct Case {
    std::string answer;
    Outcome expected;
  } cases[] = {
      {"#15hello\n", {"hello", "\n", ""}},
      {"#210" + binary + binary + "\n", {binary + binary, "\n", ""}},
      {"#3005" + binary, {binary, "", ""}},
      {"#10", {"", "", ""}},
      {"#0" + binary + "tail\n", {binary + "tail", "", ""}},
      {"#0a\n\nb", {"a\n\nb", "", ""}},
      {"#0\n", {"", "", ""}},
      {"#15abc", {"abc", "", "short block: 3 of 5 bytes came before the answer ended"}},
      {"#3", {"", "", "short block: the answer ended inside the block's header"}},
      {"#", {"", "", "short block: the answer ended inside the block's header"}},
      {"", {"", "", "the answer is empty, no block"}},
      {"15hello", {"", "", "the answer is no block: it begins with '1', not '#'"}},
      {"#x5hello", {"", "", "malformed block header: 'x' after '#' is no digit"}},
      {"#2 5hello", {"", "", "malformed block header: ' ' in its length"}},
      {"#3\n05", {"", "", "malformed block header: 0x0A in its length"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.answer));
    EXPECT_EQ(Parse({c.answer}), c.expected);
    for (size_t split = 0; split <= c.answer.size(); ++split) {
      SCOPED_TRACE("split at " + std::to_string(split));
      EXPECT_EQ(Parse({c.answer.substr(0, split), c.answer.substr(split)}), c.expected);
    }
    std::vector<std::string> bytes;
    for (char byte : c.answer) bytes.emplace_back(1, byte);
    EXPECT_EQ(Parse(bytes), c.expected) << "byte by byte";
  }
}

}  // namespace
}  // namespace visasys
