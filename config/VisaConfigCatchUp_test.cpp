// A save that finds the configuration file replaced or edited by a program that takes no save
// lock (after the store read it, before the save, or while the save writes and syncs): the new
// file is read again and the store's changes are made once more, so what the other program
// wrote elsewhere stays; a change of whole sections that the other program changed too is
// refused, and the other program's file stays. A change is never made twice.
#include <gtest/gtest.h>

#include <fstream>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/VisaConfigStore.h"
#include "foundation/os/SystemCalls.h"
#include "foundation/testing/FaultInjection.h"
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

// What another program adds meanwhile: a TCPIP instrument and an alias.
constexpr char kForeignTable[] =
    "[VISA-CONFIG]\n"
    "AlwaysRefresh=1\n"
    "\n"
    "[ALIASES]\n"
    "NumAliases=2\n"
    "Alias0=\"'dmm','GPIB0::5::INSTR'\"\n"
    "Alias1=\"'scope','TCPIP0::10.0.0.9::inst0::INSTR'\"\n"
    "\n"
    "[TCPIP-RSRCS]\n"
    "NumOfResources=1\n"
    "Name0=\"TCPIP0::10.0.0.9::inst0::INSTR\"\n"
    "Enabled0=1\n"
    "Static0=1\n";

int32_t AddEntry(VisaConfigStore* store) {
  VisaConfigRsrcEntry added;
  std::memset(&added, 0, sizeof added);
  std::strcpy(added.name, "TCPIP0::10.0.0.2::inst0::INSTR");
  std::strcpy(added.alias, "lab");
  added.enabled = 1;
  added.isStatic = 1;
  return VisaConfigSet(store, VISACFG_ADD_RSRC, &added);
}

// The alias another program gives meanwhile (kForeignTable), given here too.
int32_t AddScope(VisaConfigStore* store) {
  VisaConfigRsrcEntry added;
  std::memset(&added, 0, sizeof added);
  std::strcpy(added.name, "TCPIP0::10.0.0.99::inst0::INSTR");
  std::strcpy(added.alias, "scope");
  added.aliasOnly = 1;
  return VisaConfigSet(store, VISACFG_ADD_RSRC, &added);
}

int32_t SetMinAsync(VisaConfigStore* store) {
  const uint32_t value = 77;
  return VisaConfigSet(store, VISACFG_MIN_ASYNC_COUNT, &value);
}

int32_t RewriteAliases(VisaConfigStore* store) {
  VisaConfigAliasRecord record;
  std::memset(&record, 0, sizeof record);
  std::strcpy(record.rsrcName, "GPIB0::5::INSTR");
  std::strcpy(record.alias, "meter");
  VisaConfigAliasList list{1, &record};
  return VisaConfigSet(store, VISACFG_ALIASES, &list);
}

int32_t ChangeTable(VisaConfigStore* store) {
  VisaConfigRsrcTable handedOut{0, nullptr};
  return AddAlias(store, &handedOut);
}

// A change of the store, the other program's writing in between, and the outcome.
struct ReplayCase {
  const char* name;
  std::function<int32_t(VisaConfigStore*)> change;
  const char* foreign;
  int32_t saved;                    // the save's result
  std::vector<const char*> present;  // in the file afterwards (refused: the foreign file)
};

const std::vector<ReplayCase>& ReplayCases() {
  static const std::vector<ReplayCase> cases = {
      {"a setting beside another program's additions", SetMinAsync, kForeignTable, VISACFG_OK,
       {"MinAsyncCount=77", "'scope','TCPIP0::10.0.0.9::inst0::INSTR'",
        "Name0=\"TCPIP0::10.0.0.9::inst0::INSTR\""}},
      {"an added entry after another program's", AddEntry, kForeignTable, VISACFG_OK,
       {"NumOfResources=2", "Name0=\"TCPIP0::10.0.0.9::inst0::INSTR\"",
        "Name1=\"TCPIP0::10.0.0.2::inst0::INSTR\"", "'scope','TCPIP0::10.0.0.9::inst0::INSTR'",
        "'lab','TCPIP0::10.0.0.2::inst0::INSTR'", "NumAliases=3"}},
      {"an added entry that another program added too", AddScope, kForeignTable,
       VISACFG_E_SAVE_FAILED, {}},
      {"the table over another program's table", ChangeTable, kForeignTable,
       VISACFG_E_SAVE_FAILED, {}},
      {"the alias list over another program's aliases", RewriteAliases, kForeignTable,
       VISACFG_E_SAVE_FAILED, {}},
      {"the table beside another program's setting", ChangeTable, kForeign, VISACFG_OK,
       {"AlwaysRefresh=0", "[OTHER-TOOL]", "'psu','GPIB0::7::INSTR'"}},
  };
  return cases;
}

void ExpectOutcome(const ReplayCase& c, int32_t saved, const std::string& file) {
  EXPECT_EQ(saved, c.saved);
  if (c.saved != VISACFG_OK) {
    EXPECT_EQ(file, c.foreign) << "a refused save changed the other program's file";
  }
  for (const char* text : c.present) EXPECT_NE(file.find(text), std::string::npos) << text << "\n" << file;
}

TEST_F(VisaConfigCatchUp, WhatAReplayKeepsAndWhatItRefuses) {
  for (const ReplayCase& c : ReplayCases()) {
    SCOPED_TRACE(c.name);
    WriteFile(path, kOriginal);
    ASSERT_EQ(VisaConfigRefresh(store.get()), VISACFG_OK);
    ASSERT_EQ(c.change(store.get()), VISACFG_OK);
    ReplaceBehindTheStore(path, c.foreign);
    const int32_t saved = VisaConfigSave(store.get(), 1);
    ExpectOutcome(c, saved, ReadFile(path));
    VisaConfigDiscard(store.get());
  }
}

// The other program's edit made while the save syncs its temporary file: the first fsync
// of the save writes `handEdit` over the file (by rename, as `sed -i` does, or in place, as
// an editor may).
struct HandEdit {
  static std::string path;
  static std::string text;
  static bool inPlace;
  static bool done;
  static int Fsync(int fd) {
    if (!done) {
      done = true;
      if (inPlace) {
        WriteFile(path, text);
      } else {
        ReplaceBehindTheStore(path, text);
      }
    }
    return zu::dsc::os::RealSystemCalls().fsync(fd);
  }
};
std::string HandEdit::path;
std::string HandEdit::text;
bool HandEdit::inPlace = false;
bool HandEdit::done = false;

TEST_F(VisaConfigCatchUp, AnEditWhileTheSaveSyncsIsKeptOrTheSaveRefused) {
  for (bool inPlace : {false, true}) {
    for (const ReplayCase& c : ReplayCases()) {
      SCOPED_TRACE(std::string(c.name) + (inPlace ? ", edited in place" : ", replaced"));
      WriteFile(path, kOriginal);
      ASSERT_EQ(VisaConfigRefresh(store.get()), VISACFG_OK);
      ASSERT_EQ(c.change(store.get()), VISACFG_OK);
      HandEdit::path = path;
      HandEdit::text = c.foreign;
      HandEdit::inPlace = inPlace;
      HandEdit::done = false;
      zu::dsc::os::SystemCalls calls = zu::dsc::os::RealSystemCalls();
      calls.fsync = HandEdit::Fsync;
      int32_t saved;
      {
        zu::dsc::os::ScopedSystemCalls seam(calls);
        saved = VisaConfigSave(store.get(), 1);
      }
      ASSERT_TRUE(HandEdit::done);
      ExpectOutcome(c, saved, ReadFile(path));
      EXPECT_FALSE(std::ifstream(dir.File("visaconf.TMP")).good()) << "temporary file left";
      VisaConfigDiscard(store.get());
    }
  }
}

TEST_F(VisaConfigCatchUp, AnAddedEntryWhoseDirectorySyncFailedIsNotAddedTwice) {
  ASSERT_EQ(AddEntry(store.get()), VISACFG_OK);
  {
    // The temporary file's sync passes, the directory's after the rename fails.
    zu::testing::CallFaults faults(zu::testing::kCallFsync, 2, EIO);
    EXPECT_EQ(VisaConfigSave(store.get(), 1), VISACFG_E_SAVE_FAILED);
    EXPECT_EQ(faults.Injected(), 1);
  }
  // The change is in the file; the next save makes it durable without making it again.
  EXPECT_EQ(VisaConfigSave(store.get(), 1), VISACFG_OK);
  const std::string saved = ReadFile(path);
  EXPECT_NE(saved.find("NumOfResources=1\n"), std::string::npos) << saved;
  EXPECT_EQ(saved.find("Name1"), std::string::npos) << saved;
  EXPECT_NE(saved.find("NumAliases=2\n"), std::string::npos) << saved;
  EXPECT_EQ(saved.find("Alias2"), std::string::npos) << saved;
}

}  // namespace
