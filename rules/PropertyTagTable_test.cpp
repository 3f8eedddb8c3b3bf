#include "rules/PropertyTagTable.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using namespace zu::rules;

TEST(PropertyTagTable, LooksTagsUpByNumberAndByName) {
  struct Case {
    uint32_t tag;
    const char* name;
    TagType type;
  };
  const Case cases[] = {
      {tags::ResourceName, "TagResourceName", kTagString}, {tags::InterfaceKind, "TagInterfaceKind", kTagULong},
      {tags::IsDevice, "TagIsDevice", kTagBool},           {tags::Present, "TagPresent", kTagLong},
      {tags::Parity, "TagParity", kTagULong},              {tags::ExpertName, "TagExpertName", kTagString},
      {tags::Tag1009, "Tag1009", kTagBool},                {tags::Tag400B, "Tag400B", kTagBool},
  };
  for (const Case& c : cases) {
    const TagEntry* byNumber = FindTag(c.tag);
    ASSERT_NE(byNumber, nullptr) << c.name;
    EXPECT_STREQ(byNumber->name, c.name);
    EXPECT_EQ(byNumber->type, c.type) << c.name;
    EXPECT_EQ(FindTagByName(c.name), byNumber) << c.name;
  }
  EXPECT_EQ(FindTag(0x1099000), nullptr);
  EXPECT_EQ(FindTagByName("tagresourcename"), nullptr);  // names are exact
  EXPECT_EQ(FindTagByName(""), nullptr);
}

// One entry a tag and a name, ascending by tag, each name "Tag..." and each type a known one.
TEST(PropertyTagTable, HoldsEachTagAndNameOnceInOrder) {
  std::set<std::string> names;
  uint32_t previous = 0;
  for (const TagEntry& entry : kTagTable) {
    EXPECT_GT(entry.tag, previous) << entry.name;
    previous = entry.tag;
    EXPECT_TRUE(names.insert(entry.name).second) << entry.name;
    EXPECT_EQ(std::string(entry.name).rfind("Tag", 0), 0u) << entry.name;
    EXPECT_NE(TagTypeWord(entry.type), nullptr) << entry.name;
  }
}

TEST(PropertyTagTable, NamesTheTypesBothWays) {
  const char* const words[] = {"bool", "long", "ulong", "double", "guid", "string", "timestamp"};
  for (int32_t type = 1; type <= 7; ++type) {
    EXPECT_STREQ(TagTypeWord(type), words[type - 1]);
    EXPECT_EQ(TagTypeOfWord(words[type - 1]), type);
  }
  EXPECT_EQ(TagTypeWord(0), nullptr);
  EXPECT_EQ(TagTypeWord(8), nullptr);
  EXPECT_EQ(TagTypeOfWord("String"), 0);
  EXPECT_EQ(TagTypeOfWord(""), 0);
}

}  // namespace
