// A save that finds the configuration file replaced by a program that takes no save lock
// (after the store read it, before the save): the new file is read again and the store's
// changes are made once more, so what the other program wrote elsewhere stays.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "config/VisaConfigStore.h"
#include "foundation/testing/TempDir.h"

namespace {

using zu::testing::ReadFile;
using zu::testing::WriteFile;

struct StoreCloser {
  void operator()(VisaConfigStore* store) const { VisaConfigClose(store, 0, 1); }
};
using Store = std::unique_ptr<VisaConfigStore, StoreCloser>;

constexpr char kOriginal[] =
    "[VISA-CONFIG]\n"
    "AlwaysRefresh=1\n"
    "\n"
    "[ALIASES]\n"
    "NumAliases=1\n"
    "Alias0=\"'dmm','GPIB0::5::INSTR'\"\n";

// What another program writes meanwhile: a setting changed, a section of its own added.
constexpr char kForeign[] =
    "[VISA-CONFIG]\n"
    "AlwaysRefresh=0\n"
    "\n"
    "[ALIASES]\n"
    "NumAliases=1\n"
    "Alias0=\"'dmm','GPIB0::5::INSTR'\"\n"
    "\n"
    "[OTHER-TOOL]\n"
    "Written=\"meanwhile\"\n";

// Replaces the file by rename, as a program without the lock would.
void ReplaceBehindTheStore(const std::string& path, const std::string& bytes) {
  WriteFile(path + ".other", bytes);
  ASSERT_EQ(std::rename((path + ".other").c_str(), path.c_str()), 0);
}

// The store's change: an alias for a second resource, through the table.
int32_t AddAlias(VisaConfigStore* store, VisaConfigRsrcTable* handedOut) {
  VisaConfigRsrcTable table{0, nullptr};
  EXPECT_EQ(VisaConfigGet(store, VISACFG_RSRC_TABLE, &table), VISACFG_OK);
  *handedOut = table;
  std::vector<VisaConfigRsrcEntry> entries(table.entries, table.entries + table.count);
  VisaConfigRsrcEntry added;
  std::memset(&added, 0, sizeof added);
  std::strcpy(added.name, "GPIB0::7::INSTR");
  std::strcpy(added.alias, "psu");
  added.aliasOnly = 1;
  entries.push_back(added);
  VisaConfigRsrcTable changed{static_cast<uint32_t>(entries.size()), entries.data()};
  return VisaConfigSet(store, VISACFG_RSRC_TABLE, &changed);
}

// A store opened on kOriginal, with the path another program may replace.
class VisaConfigCatchUp : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(path, kOriginal);
    VisaConfigStore* opened = nullptr;
    ASSERT_EQ(VisaConfigOpen(path.c_str(), &opened, 0), VISACFG_OK);
    store.reset(opened);
  }

  zu::testing::TempDir dir;
  const std::string path = dir.File("visaconf.ini");
  Store store;
};

TEST_F(VisaConfigCatchUp, AFileReplacedBeforeTheSaveKeepsTheOtherProgramsWriting) {

  VisaConfigRsrcTable handedOut{0, nullptr};
  ASSERT_EQ(AddAlias(store.get(), &handedOut), VISACFG_OK);
  const uint32_t minAsync = 77;
  ASSERT_EQ(VisaConfigSet(store.get(), VISACFG_MIN_ASYNC_COUNT, &minAsync), VISACFG_OK);
  ReplaceBehindTheStore(path, kForeign);

  ASSERT_EQ(VisaConfigSave(store.get(), 1), VISACFG_OK);
  const std::string saved = ReadFile(path);
  EXPECT_NE(saved.find("[OTHER-TOOL]\nWritten=\"meanwhile\""), std::string::npos) << saved;
  EXPECT_NE(saved.find("AlwaysRefresh=0"), std::string::npos) << saved;
  EXPECT_NE(saved.find("MinAsyncCount=77"), std::string::npos) << saved;
  EXPECT_NE(saved.find("'psu','GPIB0::7::INSTR'"), std::string::npos) << saved;
  EXPECT_NE(saved.find("'dmm','GPIB0::5::INSTR'"), std::string::npos) << saved;
  // What the store handed out before the save is still there to read.
  ASSERT_EQ(handedOut.count, 1u);
  EXPECT_STREQ(handedOut.entries[0].alias, "dmm");
  // And the store is current with the file it wrote.
  EXPECT_EQ(VisaConfigIsStale(store.get()), 0);
  EXPECT_EQ(VisaConfigSave(store.get(), 1), VISACFG_NOTHING_TO_DO);
}

TEST_F(VisaConfigCatchUp, AReplacementThatCannotBeReadIsNotSavedOver) {
  VisaConfigRsrcTable handedOut{0, nullptr};
  ASSERT_EQ(AddAlias(store.get(), &handedOut), VISACFG_OK);
  const std::string wide("\xFF\xFE[\0V\0", 6);
  ReplaceBehindTheStore(path, wide);

  EXPECT_EQ(VisaConfigSave(store.get(), 1), VISACFG_E_SAVE_FAILED);
  EXPECT_EQ(ReadFile(path), wide);
}

TEST_F(VisaConfigCatchUp, AFileRemovedMeanwhileIsWrittenFromTheDocument) {
  VisaConfigRsrcTable handedOut{0, nullptr};
  ASSERT_EQ(AddAlias(store.get(), &handedOut), VISACFG_OK);
  ASSERT_EQ(std::remove(path.c_str()), 0);

  ASSERT_EQ(VisaConfigSave(store.get(), 1), VISACFG_OK);
  const std::string saved = ReadFile(path);
  EXPECT_NE(saved.find("AlwaysRefresh=1"), std::string::npos) << saved;
  EXPECT_NE(saved.find("'psu','GPIB0::7::INSTR'"), std::string::npos) << saved;
}

}  // namespace
