#include "driver/NoCaseAsciiIndex.h"

#include <cctype>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using zu::driver::NoCaseAsciiIndex;

TEST(NoCaseAsciiIndexTest, NamesAreOneKeyExactlyWhenTheyDifferOnlyInAsciiCase) {
  const std::vector<std::string> texts = {"GPIB0::5::INSTR", "gpib0::5::instr", "scope",
                                          "SCOPE-1", "caf\xc3\xa9", "CAF\xc3\x89", ""};
  NoCaseAsciiIndex index;
  for (size_t i = 0; i < texts.size(); ++i) index.emplace(texts[i], static_cast<int32_t>(i));
  const struct {
    const char* key;
    int32_t value;  // -1: not found
  } cases[] = {
      {"Gpib0::5::Instr", 0},  // the first given stays
      {"SCOPE", 2},
      {"scope-1", 3},
      {"CAF\xc3\xa9", 4},      // bytes past ASCII are compared as they are
      {"caf\xc3\x89", 5},
      {"", 6},
      {"scope-2", -1},
      {"GPIB0::5::INSTR ", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    const int32_t* found = index.find(c.key);
    EXPECT_EQ(found == nullptr ? -1 : *found, c.value);
    EXPECT_EQ(index.contains(c.key), c.value >= 0);
  }
  EXPECT_EQ(index.size(), 6u);
}

TEST(NoCaseAsciiIndexTest, EveryKeyIsFoundAfterTheSlotsGrewAndAfterASwap) {
  std::vector<std::string> texts;
  for (int i = 0; i < 20000; ++i) texts.push_back("TCPIP0::10.0." + std::to_string(i) + "::INSTR");
  NoCaseAsciiIndex grown;  // from nothing, without reserve
  for (size_t i = 0; i < texts.size(); ++i) {
    EXPECT_TRUE(grown.emplace(texts[i], static_cast<int32_t>(i)));
  }
  NoCaseAsciiIndex index;
  EXPECT_EQ(index.find("anything"), nullptr);
  index.swap(grown);
  EXPECT_EQ(grown.find(texts[0]), nullptr);
  for (size_t i = 0; i < texts.size(); ++i) {
    std::string lower = texts[i];
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const int32_t* found = index.find(lower);
    ASSERT_NE(found, nullptr) << lower;
    ASSERT_EQ(*found, static_cast<int32_t>(i));
  }
  index.clear();
  EXPECT_EQ(index.find(texts[1]), nullptr);
  EXPECT_TRUE(index.emplace(texts[1], 7));
  EXPECT_EQ(*index.find(texts[1]), 7);
}

}  // namespace
