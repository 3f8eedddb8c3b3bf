#include "simvisa/AliasTable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace simvisa {
namespace {

using Aliases = std::vector<std::pair<std::string, std::string>>;

// Which alias wins where the file repeats one, in both directions, ignoring case.
TEST(AliasTableTest, TheFirstOfRepeatedAliasesIsFoundEitherWay) {
  AliasTable table(Aliases{
      {"scope", "GPIB0::5::INSTR"},
      {"SCOPE", "GPIB0::6::INSTR"},    // the same alias again: the first stays
      {"bench", "gpib0::5"},           // a second alias of GPIB0::5::INSTR, spelt otherwise
      {"ghost", "no such name here"},  // a target that does not parse: as if absent
      {"Ghost", "USB::0x1::0x2::S"},
      {"dmm", "TCPIP::10.0.0.2"},
  });
  EXPECT_EQ(table.size(), 5u);
  struct Case {
    const char* alias;
    const char* alias_found;  // null: none
    const char* target;
  } finds[] = {
      {"scope", "scope", "GPIB0::5::INSTR"},
      {"Scope", "scope", "GPIB0::5::INSTR"},
      {"BENCH", "bench", "GPIB0::5::INSTR"},
      {"ghost", "Ghost", "USB0::0x0001::0x0002::S::0::INSTR"},
      {"DMM", "dmm", "TCPIP0::10.0.0.2::inst0::INSTR"},
      {"scope2", nullptr, nullptr},
      {"", nullptr, nullptr},
  };
  for (const Case& c : finds) {
    SCOPED_TRACE(c.alias);
    const ConfiguredAlias* found = table.Find(c.alias);
    if (c.alias_found == nullptr) {
      EXPECT_EQ(found, nullptr);
      continue;
    }
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->alias, c.alias_found);
    EXPECT_EQ(found->target.canonical, c.target);
  }
  struct Of {
    const char* canonical;
    const char* alias;
  } aliasesOf[] = {
      {"GPIB0::5::INSTR", "scope"},  // not "bench": the first alias of the resource
      {"gpib0::5::instr", "scope"},
      {"GPIB0::6::INSTR", "SCOPE"},  // its alias is no alias of its own, but it is its alias
      {"USB0::0x0001::0x0002::S::0::INSTR", "Ghost"},
      {"TCPIP0::10.0.0.2::INST0::INSTR", "dmm"},
      {"GPIB0::7::INSTR", ""},
  };
  for (const Of& c : aliasesOf) {
    SCOPED_TRACE(c.canonical);
    EXPECT_EQ(table.AliasOf(c.canonical), c.alias);
  }
}

// A file of thousands of aliases: each one and each resource is found as its own.
TEST(AliasTableTest, EveryAliasOfALargeFileIsFoundBothWays) {
  Aliases aliases;
  for (int i = 0; i < 3000; ++i) {
    aliases.emplace_back("dev" + std::to_string(i),
                         "TCPIP0::10.1." + std::to_string(i / 256) + "." + std::to_string(i % 256) +
                             "::inst0::INSTR");
  }
  AliasTable table(aliases);
  ASSERT_EQ(table.size(), aliases.size());
  for (const auto& a : aliases) {
    const ConfiguredAlias* found = table.Find("DEV" + a.first.substr(3));
    ASSERT_NE(found, nullptr) << a.first;
    EXPECT_EQ(found->alias, a.first);
    EXPECT_EQ(found->target.canonical, a.second);
    EXPECT_EQ(table.AliasOf(a.second), a.first);
  }
}

}  // namespace
}  // namespace simvisa
