// The store's items other than the resource table: numbers, GPIB boards, servers, access
// rules, the alias list, passports, and the default path.
#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "config/VisaConfigStore.h"
#include "config/VisaLocations.h"
#include "foundation/os/SystemCalls.h"
#include "foundation/testing/FaultInjection.h"
#include "foundation/testing/ScopedEnv.h"
#include "foundation/testing/TempDir.h"
#include "foundation/visa/VisaLibrary.h"

namespace {

using zu::testing::ReadFile;
using zu::testing::ScopedEnv;
using zu::testing::WriteFile;

// These tests use the store through its public calls: they write an ini file, open it, get or set
// items, then save and check the text on disk. The fixture holds one temporary directory and one
// file path, and Saved and Open return a handle that closes its store when it goes out of scope.
// Where the passports lie is steered by environment variables or by ScopedTestLocations. Failures
// of the file system are produced by swapping entries of the system-call table, so they do not
// depend on real permissions.
struct StoreCloser {
  void operator()(VisaConfigStore* store) const { VisaConfigClose(store, 0, 1); }
};
using Store = std::unique_ptr<VisaConfigStore, StoreCloser>;

// A failed open is recorded as a test failure but does not stop the test, because the ASSERT
// macros cannot be used in a function that returns a value.
Store Open(const std::string& path) {
  VisaConfigStore* store = nullptr;
  EXPECT_EQ(VisaConfigOpen(path.c_str(), &store, 0), VISACFG_OK);
  return Store(store);
}

// Answers the store's location questions with paths of the test, or with a failure code,
// through the location table. One at a time (the answers are process-wide).
class ScopedTestLocations {
 public:
  // Every other value counts as a failure and is handed on as it is.
  static constexpr int32_t kLocated = 0;
  // The table is installed first and the answers are filled in afterwards, so nothing may ask for
  // a location between the two steps.
  ScopedTestLocations(std::string configIni, int32_t frameworkResult, std::string framework)
      : scope_(kTable) {
    Answers() = {std::move(configIni), frameworkResult, std::move(framework)};
  }
  // This clears the shared answers and does not bring back earlier ones, so a second object nested
  // inside a first would leave the first without answers.
  ~ScopedTestLocations() { Answers() = {}; }

 private:
  struct Answer {
    std::string configIni;
    int32_t frameworkResult = kLocated;
    std::string framework;
  };
  // The location table holds plain function pointers, which cannot carry an object, so the answers
  // live in a static that those functions can reach.
  static Answer& Answers() {
    static Answer answer;
    return answer;
  }
  static int32_t Copy(const std::string& path, char* buffer) {
    // The terminator needs a place as well: a path of kVisaBufferSize - 1 characters still fits,
    // one of kVisaBufferSize does not.
    if (path.size() >= kVisaBufferSize) return -1;
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return kLocated;
  }
  static int32_t ConfigIni(char* buffer) { return Copy(Answers().configIni, buffer); }
  static int32_t Framework(char* buffer) {
    // The failure code is returned unchanged, so a test can check that the same number comes out
    // of the store.
    if (Answers().frameworkResult != kLocated) return Answers().frameworkResult;
    return Copy(Answers().framework, buffer);
  }
  static int32_t NoResourceIds(char*) { return -1; }
  static constexpr visacfg::VisaLocations kTable = {
      .visaConfigIniPath = ConfigIni,
      .visaFrameworkPath = Framework,
      .visaResourceIdPath = NoResourceIds,
  };

  visacfg::ScopedVisaLocations scope_;
};

class VisaConfigItemsTest : public ::testing::Test {
 protected:
  // Each call overwrites the same file. In an assignment such as store = Saved(...), the previous
  // store is still open while the file is rewritten and is closed only when the new handle
  // replaces it.
  Store Saved(const std::string& text) {
    WriteFile(path_, text);
    return Open(path_);
  }
  std::string SaveAndRead(VisaConfigStore* store) {
    // The save must report a change; a test that expects nothing to be written calls
    // VisaConfigSave itself.
    EXPECT_EQ(VisaConfigSave(store, 1), VISACFG_OK);
    return ReadFile(path_);
  }

  zu::testing::TempDir dir_;
  // Built from dir_, so it has to be declared after it.
  std::string path_ = dir_.File("visaconf.ini");
};

TEST_F(VisaConfigItemsTest, NumberItemsReadWriteAndKeepDefaults) {
  struct Case {
    int32_t id;
    const char* section;
    const char* key;
    bool settable;
  };
  // Sections and keys are spelled out again here on purpose of the check: a name changed in the
  // store's own table makes this test fail. The two signed items have their own test below.
  const Case cases[] = {
      {VISACFG_DISABLE_IB_LISTEN, "GPIB-CONFIG", "DisableIbListen", true},
      {VISACFG_DISABLE_AUTO_FIND, "GPIB-VXI-CONFIG", "DisableAutoFind", true},
      {VISACFG_START_DEBUG, "GPIB-VXI-CONFIG", "StartDebug", true},
      {VISACFG_ALWAYS_REFRESH, "VISA-CONFIG", "AlwaysRefresh", true},
      {VISACFG_ENET_CONNECT_TMO, "GPIB-CONFIG", "EnetConnectTmoSec", true},
      {VISACFG_MAX_GET_ATTRS_IMMEDIATE, "VISA-CONFIG", "MaxGetAttrsImmediate", false},
      {VISACFG_MIN_ASYNC_COUNT, "VISA-CONFIG", "MinAsyncCount", true},
      {VISACFG_UNLOAD_PASSPORTS, "VISA-CONFIG", "UnloadPassports", true},
      {VISACFG_RETRY_AFTER_FAILURE, "GPIB-VXI-CONFIG", "RetryAfterFailure", true},
      {VISACFG_SYNC_ALL_SOCKET, "TCPIP-RSRCS", "SynchronizeAllSocket", true},
      {VISACFG_SYNC_ALL_VXI11, "TCPIP-RSRCS", "SynchronizeAllVxi11", true},
      {VISACFG_NUM_SERVERS, "REMOTE-CONFIG", "NumServers", false},
      {VISACFG_SERVER_PORT, "VISASERVER-CONFIG", "Port", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    // Present, missing, malformed.
    Store store = Saved(std::string("[") + c.section + "]\n" + c.key + "=4294967295\n");
    // 4294967295 is the largest 32-bit value, so a read that went through a signed number would
    // show.
    uint32_t value = 5;
    EXPECT_EQ(VisaConfigGet(store.get(), c.id, &value), VISACFG_OK);
    EXPECT_EQ(value, 4294967295u);
    store = Saved("[X]\nY=1\n");
    // The 5 stands for the caller's default, which a missing key must leave in place.
    value = 5;
    EXPECT_EQ(VisaConfigGet(store.get(), c.id, &value), VISACFG_OK);
    EXPECT_EQ(value, 5u);
    store = Saved(std::string("[") + c.section + "]\n" + c.key + "=12x\n");
    EXPECT_EQ(VisaConfigGet(store.get(), c.id, &value), VISACFG_OK);
    // 12x is not read as 12; a malformed value is treated like a missing one and the 5 from before
    // stays.
    EXPECT_EQ(value, 5u);

    uint32_t written = 42;
    if (!c.settable) {
      EXPECT_EQ(VisaConfigSet(store.get(), c.id, &written), VISACFG_E_UNKNOWN_ITEM);
      // A refused set must not mark the store as changed.
      EXPECT_EQ(VisaConfigSave(store.get(), 1), VISACFG_NOTHING_TO_DO);
      continue;
    }
    EXPECT_EQ(VisaConfigSet(store.get(), c.id, &written), VISACFG_OK);
    // The malformed 12x is still in the file at this point. Finding the key directly below its
    // section header with 42 shows that the line was replaced where it stood and not added a
    // second time.
    EXPECT_NE(SaveAndRead(store.get()).find(std::string("[") + c.section + "]\n" + c.key + "=42\n"),
              std::string::npos);
    // A second store reads the value from disk, so what the first one holds in memory cannot hide
    // a failed write.
    Store back = Open(path_);
    value = 0;
    VisaConfigGet(back.get(), c.id, &value);
    EXPECT_EQ(value, 42u);
  }
}

TEST_F(VisaConfigItemsTest, SignedItemsUseMinusOneForMissing) {
  const int32_t ids[] = {VISACFG_FORCE_SPY_PEEK_POKE, VISACFG_RUN_ON_STARTUP};
  for (int32_t id : ids) {
    SCOPED_TRACE(id);
    Store store = Saved("");
    int32_t value = 9;
    EXPECT_EQ(VisaConfigGet(store.get(), id, &value), VISACFG_OK);
    EXPECT_EQ(value, -1);
    int32_t minusOne = -1;
    EXPECT_EQ(VisaConfigSet(store.get(), id, &minusOne), VISACFG_OK);
    // The save is expected to report VISACFG_OK although setting -1 wrote no key and the file
    // stays empty.
    EXPECT_EQ(SaveAndRead(store.get()), "");
    // Another negative number is stored and read back normally, so only -1 has the special
    // meaning.
    int32_t three = -3;
    EXPECT_EQ(VisaConfigSet(store.get(), id, &three), VISACFG_OK);
    EXPECT_EQ(VisaConfigGet(store.get(), id, &value), VISACFG_OK);
    EXPECT_EQ(value, -3);
  }
}

TEST_F(VisaConfigItemsTest, UnknownIdsAndBadArguments) {
  Store store = Saved("");
  uint32_t word = 77;
  // The two lists differ because some items work in one direction only: the GPIB-VXI table can be
  // read but not set, and adding a resource can be set but not read.
  const int32_t getUnknown[] = {0, 1, 9, 11, 12, 13, 15, 34, 35, 37, 38, 43, 47, -1};
  for (int32_t id : getUnknown) EXPECT_EQ(VisaConfigGet(store.get(), id, &word), VISACFG_E_UNKNOWN_ITEM) << id;
  const int32_t setUnknown[] = {0, 5, 10, 11, 15, 19, 36, 37, 38, 47};
  for (int32_t id : setUnknown) EXPECT_EQ(VisaConfigSet(store.get(), id, &word), VISACFG_E_UNKNOWN_ITEM) << id;
  EXPECT_EQ(VisaConfigGet(store.get(), VISACFG_CLEAR_WORD, &word), VISACFG_OK);
  EXPECT_EQ(word, 0u);
  // The item exists, so this result comes from the null pointer and not from the id.
  EXPECT_EQ(VisaConfigGet(store.get(), VISACFG_ALWAYS_REFRESH, nullptr), VISACFG_E_BAD_ARGUMENT);
  EXPECT_EQ(VisaConfigSet(nullptr, VISACFG_ALWAYS_REFRESH, &word), VISACFG_E_NO_STORE);
  EXPECT_EQ(VisaConfigSave(nullptr, 1), VISACFG_E_NO_STORE);
  EXPECT_EQ(VisaConfigRefresh(nullptr), VISACFG_E_NO_STORE);
  EXPECT_EQ(VisaConfigDiscard(nullptr), VISACFG_E_NO_STORE);
  EXPECT_EQ(VisaConfigWriteDefaults(nullptr), VISACFG_E_NO_STORE);
  EXPECT_EQ(VisaConfigIsStale(nullptr), 0);
  // None of the refused calls above may leave the store with something to save.
  EXPECT_EQ(VisaConfigSave(store.get(), 1), VISACFG_NOTHING_TO_DO);
}

TEST_F(VisaConfigItemsTest, GpibBoards) {
  Store store = Saved("[GPIB-CONFIG]\nBoard3=0\n");
  uint32_t word = 3;
  VisaConfigGet(store.get(), VISACFG_GPIB_BOARD, &word);
  EXPECT_EQ(word, 3u);  // disabled: high half 0
  word = 4;
  VisaConfigGet(store.get(), VISACFG_GPIB_BOARD, &word);
  EXPECT_EQ(word, 0x10004u);  // missing counts as enabled

  uint32_t disable5 = 5;
  ASSERT_EQ(VisaConfigSet(store.get(), VISACFG_GPIB_BOARD, &disable5), VISACFG_OK);
  std::string text = SaveAndRead(store.get());
  // The order follows SetGpibBoard, which writes the board's key first and the summary key after
  // it.
  EXPECT_NE(text.find("Board5=0\nAllBoardsEnabled=0\n"), std::string::npos);
  // Enabling 5 leaves AllBoardsEnabled alone while board 3 is still off.
  uint32_t enable5 = 0x10005;
  ASSERT_EQ(VisaConfigSet(store.get(), VISACFG_GPIB_BOARD, &enable5), VISACFG_OK);
  EXPECT_NE(SaveAndRead(store.get()).find("Board5=1\nAllBoardsEnabled=0\n"), std::string::npos);
  // The high half is 0x8000, not 1, and still enables board 3. With boards 3 and 5 both on, the
  // scan finds no 0 and sets AllBoardsEnabled to 1.
  uint32_t enable3 = 0x80000003;
  ASSERT_EQ(VisaConfigSet(store.get(), VISACFG_GPIB_BOARD, &enable3), VISACFG_OK);
  EXPECT_NE(SaveAndRead(store.get()).find("AllBoardsEnabled=1\n"), std::string::npos);
}

TEST_F(VisaConfigItemsTest, ShowRegisteredMovesOutOfPxiConfig) {
  Store store = Saved("[PXI-CONFIG]\nShowRegisteredDevOnly=0\n[VISA-CONFIG]\nAlwaysRefresh=1\n");
  uint32_t value = 7;
  VisaConfigGet(store.get(), VISACFG_SHOW_REGISTERED_DEV_ONLY, &value);
  // VISA-CONFIG exists but lacks the key, so the value comes from PXI-CONFIG; 7 would mean that
  // neither section was read.
  EXPECT_EQ(value, 0u);
  uint32_t one = 1;
  ASSERT_EQ(VisaConfigSet(store.get(), VISACFG_SHOW_REGISTERED_DEV_ONLY, &one), VISACFG_OK);
  // The moved key was the only one in PXI-CONFIG, so the section header has to disappear with it.
  EXPECT_EQ(SaveAndRead(store.get()),
            "[VISA-CONFIG]\nAlwaysRefresh=1\nShowRegisteredDevOnly=1\n\n");

  store = Saved("[PXI-CONFIG]\nShowRegisteredDevOnly=0\nOther=2\n");
  ASSERT_EQ(VisaConfigSet(store.get(), VISACFG_SHOW_REGISTERED_DEV_ONLY, &one), VISACFG_OK);
  // Here Other=2 keeps the old section alive, and VISA-CONFIG is created after it.
  EXPECT_EQ(SaveAndRead(store.get()),
            "[PXI-CONFIG]\nOther=2\n\n[VISA-CONFIG]\nShowRegisteredDevOnly=1\n\n");
}

TEST_F(VisaConfigItemsTest, ServersAndAccessRules) {
  Store store = Saved(
      "[REMOTE-CONFIG]\nNumServers=2\nServer0=\"Alpha\"\nServerEnabled0=0\n"
      "Server1=\"beta\"\nServerEnabled1=1\nPort1=99\n"
      "[REMOTE-ACCESS]\nNumEntries=1\nAddress0=\"10.0.0.*\"\nAccessLevel0=2\n");
  // Server names are matched without regard to case: ALPHA finds Alpha, and Beta finds beta. A
  // name not in the list changes nothing, which has a result of its own.
  EXPECT_EQ(VisaConfigSet(store.get(), VISACFG_ENABLE_SERVER, "ALPHA"), VISACFG_OK);
  EXPECT_EQ(VisaConfigSet(store.get(), VISACFG_DISABLE_SERVER, "Beta"), VISACFG_OK);
  EXPECT_EQ(VisaConfigSet(store.get(), VISACFG_ENABLE_SERVER, "gamma"), VISACFG_NOTHING_TO_DO);
  VisaConfigServerList servers{};
  ASSERT_EQ(VisaConfigGet(store.get(), VISACFG_SERVERS, &servers), VISACFG_OK);
  ASSERT_EQ(servers.count, 2u);
  EXPECT_EQ(servers.servers[0].enabled, 1u);
  EXPECT_EQ(servers.servers[1].enabled, 0u);
  // Switching a server off must leave its port alone.
  EXPECT_EQ(servers.servers[1].port, 99u);

  // Port 0 means that no port key is written: the expected text below has no Port0, while the
  // second server gets Port1=5000 in place of the old 99.
  VisaConfigServer two[2] = {{1, "one", 0}, {0, "two", 5000}};
  VisaConfigServerList in{2, two};
  ASSERT_EQ(VisaConfigSet(store.get(), VISACFG_SERVERS, &in), VISACFG_OK);
  VisaConfigAccessEntry rules[2] = {{"*", 1}, {"192.168.1.1", 3}};
  VisaConfigAccessList access{2, rules};
  ASSERT_EQ(VisaConfigSet(store.get(), VISACFG_ACCESS_LIST, &access), VISACFG_OK);
  // Both lists are rewritten as a whole, so none of the old names, ports or addresses may be left
  // over.
  EXPECT_EQ(SaveAndRead(store.get()),
            "[REMOTE-CONFIG]\nNumServers=2\nServer0=\"one\"\nServerEnabled0=1\n"
            "Server1=\"two\"\nServerEnabled1=0\nPort1=5000\n\n"
            "[REMOTE-ACCESS]\nNumEntries=2\nAddress0=\"*\"\nAccessLevel0=1\n"
            "Address1=\"192.168.1.1\"\nAccessLevel1=3\n\n");
  VisaConfigAccessList back{};
  ASSERT_EQ(VisaConfigGet(store.get(), VISACFG_ACCESS_LIST, &back), VISACFG_OK);
  ASSERT_EQ(back.count, 2u);
  EXPECT_STREQ(back.entries[1].address, "192.168.1.1");
  EXPECT_EQ(back.entries[1].accessLevel, 3u);
  // The count cannot be set by its own item, but it can be read and has to agree with the list
  // that was written.
  uint32_t num = 0;
  VisaConfigGet(store.get(), VISACFG_NUM_SERVERS, &num);
  EXPECT_EQ(num, 2u);
}

TEST_F(VisaConfigItemsTest, AliasListIsRebuiltWithTheCountLast) {
  Store store = Saved("[ALIASES]\nNumAliases=1\nAlias0=\"'a','GPIB0::1::INSTR'\"\n");
  VisaConfigAliasList list{};
  ASSERT_EQ(VisaConfigGet(store.get(), VISACFG_ALIASES, &list), VISACFG_OK);
  ASSERT_EQ(list.count, 1u);
  EXPECT_STREQ(list.records[0].alias, "a");
  EXPECT_STREQ(list.records[0].rsrcName, "GPIB0::1::INSTR");
  VisaConfigAliasRecord records[2] = {{"GPIB0::2::INSTR", "b", 0}, {"ASRL1::INSTR", "c", 0}};
  VisaConfigAliasList in{2, records};
  ASSERT_EQ(VisaConfigSet(store.get(), VISACFG_ALIASES, &in), VISACFG_OK);
  // The old file had NumAliases before the entries. The expected text has it after them, so the
  // section was built anew and not edited line by line.
  EXPECT_EQ(SaveAndRead(store.get()),
            "[ALIASES]\nAlias0=\"'b','GPIB0::2::INSTR'\"\nAlias1=\"'c','ASRL1::INSTR'\"\n"
            "NumAliases=2\n\n");
  // An alias record with an empty alias is refused.
  VisaConfigAliasRecord bad = {"GPIB0::2::INSTR", "", 0};
  VisaConfigAliasList badList{1, &bad};
  EXPECT_EQ(VisaConfigSet(store.get(), VISACFG_ALIASES, &badList), VISACFG_E_BAD_ARGUMENT);
}

TEST_F(VisaConfigItemsTest, GpibVxiTableCarriesTheAddress) {
  Store store = Saved(
      "[GPIB-RSRC-ALIAS]\nNumOfResources=1\nName0=\"GPIB0::1::INSTR\"\n"
      "[GPIB-VXI-RSRC-ALIAS]\nNumOfResources=2\nName0=\"GPIB-VXI0::1::INSTR\"\nAddress0=11\n"
      "Name1=\"GPIB-VXI0::2::INSTR\"\nAddress1=12\n"
      "[ALIASES]\nNumAliases=1\nAlias0=\"'v','GPIB-VXI0::2::INSTR'\"\n");
  VisaConfigRsrcTable table{};
  ASSERT_EQ(VisaConfigGet(store.get(), VISACFG_GPIB_VXI_TABLE, &table), VISACFG_OK);
  // The plain GPIB resource in the first section must not be counted; only the two from
  // GPIB-VXI-RSRC-ALIAS belong here.
  ASSERT_EQ(table.count, 2u);
  // For these entries extra holds the AddressN value with the same index as the name: Address0=11
  // goes to entry 0.
  EXPECT_EQ(table.entries[0].extra, 11u);
  EXPECT_EQ(table.entries[1].extra, 12u);
  // The alias stands in another section and is joined to the entry by resource name.
  EXPECT_STREQ(table.entries[1].alias, "v");
}

TEST_F(VisaConfigItemsTest, PassportsOfAChosenDirectory) {
  std::string passports = dir_.File("pp");
  ASSERT_EQ(::mkdir(passports.c_str(), 0755), 0);
  // Written before a.ini, so the order checked below cannot simply be the order of creation.
  WriteFile(passports + "/b.ini",
            "[PASSPORTS]\nNumberOfPassports=2\nLibName0=\"libb.so\"\nLibDescription0=\"B\"\n"
            "LibName1=\"libc.so\"\nLibDescription1=\"C\"\npassportEnabled1=0\n[Other]\nK=1\n");
  WriteFile(passports + "/a.ini", "[PASSPORTS]\nNumberOfPassports=1\nLibName0=\"liba.so\"\n");
  // The content is a valid passport list, so only the file's ending can keep it out of the result.
  WriteFile(passports + "/readme.txt", "[PASSPORTS]\nNumberOfPassports=1\nLibName0=\"x\"\n");
  Store store = Saved("");
  VisaConfigPassportList list{};
  // A store opened on a path of its own has no passports directory until one is set, and until
  // then the item counts as unknown.
  EXPECT_EQ(VisaConfigGet(store.get(), VISACFG_PASSPORTS, &list), VISACFG_E_UNKNOWN_ITEM);
  std::string emptyDir = dir_.File("none");
  ASSERT_EQ(::mkdir(emptyDir.c_str(), 0755), 0);
  ASSERT_EQ(VisaConfigSet(store.get(), VISACFG_PASSPORT_DIR, emptyDir.c_str()), VISACFG_OK);
  // A directory without passports answers with VISACFG_E_NO_MEMORY, not with VISACFG_OK and a
  // count of 0.
  EXPECT_EQ(VisaConfigGet(store.get(), VISACFG_PASSPORTS, &list), VISACFG_E_NO_MEMORY);
  ASSERT_EQ(VisaConfigSet(store.get(), VISACFG_PASSPORT_DIR, passports.c_str()), VISACFG_OK);
  ASSERT_EQ(VisaConfigGet(store.get(), VISACFG_PASSPORTS, &list), VISACFG_OK);
  // One passport from a.ini and two from b.ini. The files are taken in name order, so index 0 is
  // liba.so and index 2 is libc.so.
  ASSERT_EQ(list.count, 3u);
  EXPECT_EQ(list.allWritable, 1u);
  EXPECT_STREQ(list.passports[0].libName, "liba.so");
  // a.ini has no passportEnabled0 key, and a missing key reads as enabled.
  EXPECT_EQ(list.passports[0].enabled, 1u);
  EXPECT_EQ(std::string(list.passports[0].filePath), passports + "/a.ini");
  EXPECT_STREQ(list.passports[2].libName, "libc.so");
  EXPECT_EQ(list.passports[2].enabled, 0u);

  // Keys are updated where they stand; a key that was missing is appended.
  std::vector<VisaConfigPassport> changed(list.passports, list.passports + list.count);
  changed[1].enabled = 0;
  changed[2].enabled = 1;
  VisaConfigPassportList in{1, static_cast<uint32_t>(changed.size()), changed.data()};
  ASSERT_EQ(VisaConfigSet(store.get(), VISACFG_PASSPORTS, &in), VISACFG_OK);
  EXPECT_EQ(ReadFile(passports + "/b.ini"),
            "[PASSPORTS]\nNumberOfPassports=2\nLibName0=\"libb.so\"\nLibDescription0=\"B\"\n"
            "LibName1=\"libc.so\"\nLibDescription1=\"C\"\npassportEnabled1=1\n"
            "passportEnabled0=0\n\n[Other]\nK=1\n\n");
  // The store's own file is untouched by passport writes.
  EXPECT_EQ(VisaConfigSave(store.get(), 1), VISACFG_NOTHING_TO_DO);
  // A list cannot steer writes outside the passports directory.
  std::strcpy(changed[0].filePath, path_.c_str());
  // path_ lies in the parent of the passports directory. With such an entry the list is refused,
  // or a set could write into a file that is not a passport file.
  EXPECT_EQ(VisaConfigSet(store.get(), VISACFG_PASSPORTS, &in), VISACFG_E_BAD_ARGUMENT);
  EXPECT_EQ(VisaConfigSet(store.get(), VISACFG_PASSPORT_DIR, ""), VISACFG_E_BAD_ARGUMENT);
}

TEST_F(VisaConfigItemsTest, DefaultPathComesFromTheVisaLibrary) {
  // The real locations must be in force here, or the environment variables below would have no
  // effect on the result.
  ASSERT_EQ(&visacfg::Locations(), &visacfg::RealVisaLocations());
  EXPECT_EQ(zu::testing::EmptySlots(visacfg::RealVisaLocations()), 0u);
  ScopedEnv ini("SIMVISA_CONFIG_INI", path_);
  std::string framework = dir_.File("fw");
  ScopedEnv fw("SIMVISA_FRAMEWORK_DIR", framework);
  ASSERT_EQ(::mkdir(framework.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((framework + "/passports.d").c_str(), 0755), 0);
  WriteFile(framework + "/passports.d/x.ini", "[PASSPORTS]\nNumberOfPassports=1\nLibName0=\"x\"\n");
  WriteFile(path_, "[VISA-CONFIG]\nMinAsyncCount=3\n");
  // Null, an empty string and the default file's own path must behave alike. The third shows that
  // the file counts as the default by where it lies, not by how it was opened.
  for (const char* given : {static_cast<const char*>(nullptr), "", path_.c_str()}) {
    VisaConfigStore* raw = nullptr;
    ASSERT_EQ(VisaConfigOpen(given, &raw, 0), VISACFG_OK);
    Store store(raw);
    uint32_t value = 0;
    VisaConfigGet(store.get(), VISACFG_MIN_ASYNC_COUNT, &value);
    EXPECT_EQ(value, 3u);
    // The default file has its passports beside the framework; no directory can be set.
    EXPECT_EQ(VisaConfigSet(store.get(), VISACFG_PASSPORT_DIR, "/tmp"), VISACFG_E_UNKNOWN_ITEM);
    VisaConfigPassportList list{};
    ASSERT_EQ(VisaConfigGet(store.get(), VISACFG_PASSPORTS, &list), VISACFG_OK);
    EXPECT_EQ(list.count, 1u);
  }
  // Hides the earlier setting of the same variable until the end of the test.
  ScopedEnv tooLong("SIMVISA_CONFIG_INI", std::string(300, 'a'));
  // The non-null start value shows that a failed open sets the pointer to null itself. It is a
  // made-up address and must not reach a Store, which would try to close it.
  VisaConfigStore* raw = reinterpret_cast<VisaConfigStore*>(1);
  EXPECT_EQ(VisaConfigOpen(nullptr, &raw, 0), VISACFG_E_CANNOT_OPEN);
  EXPECT_EQ(raw, nullptr);
}

TEST_F(VisaConfigItemsTest, WriteDefaultsFillsTheTable) {
  Store store = Saved("");
  ASSERT_EQ(VisaConfigWriteDefaults(store.get()), VISACFG_OK);
  std::string text = SaveAndRead(store.get());
  std::string gpib = "[GPIB-CONFIG]\nDisableIbListen=0\n";
  // All 100 board keys are expected, numbered from 0 to 99, with the summary key directly after
  // them.
  for (int n = 0; n < 100; ++n) gpib += "Board" + std::to_string(n) + "=1\n";
  gpib += "AllBoardsEnabled=1\n\n";
  // The whole text is compared, so an added default or a changed order of the writes in
  // FillDefaults has to be repeated here.
  EXPECT_EQ(text, gpib +
                      "[GPIB-VXI-CONFIG]\nDisableAutoFind=0\nStartDebug=0\nRetryAfterFailure=1\n\n"
                      "[VISA-CONFIG]\nAlwaysRefresh=1\nMinAsyncCount=1024\n"
                      "ShowRegisteredDevOnly=1\n\n");
}

// For the default file the passports lie beside the VISA framework; when the library cannot
// say where that is, its result is what Get and Set of the passport list return, not "no
// passports directory".
TEST_F(VisaConfigItemsTest, AFailingFrameworkLocationIsPassedBackForThePassportList) {
  WriteFile(path_, "[VISA-CONFIG]\nMinAsyncCount=3\n");
  Store store;
  {
    // The store is opened while path_ is the answer for the configuration file, which makes it the
    // default file. This scope has to end before the next one begins, since both use the same
    // answers.
    ScopedTestLocations located(path_, ScopedTestLocations::kLocated, dir_.File("fw"));
    store = Open(path_);
  }
  // Any negative result of the library's, not one the store knows.
  constexpr int32_t kLibraryFailure = -7;
  // The configuration path stays the same, so the store still belongs to the default file and only
  // the framework question fails.
  ScopedTestLocations failing(path_, kLibraryFailure, "");
  // The counts start at 7 so that the checks below can tell a cleared list from one that was left
  // untouched.
  VisaConfigPassportList list{7, 7, nullptr};
  EXPECT_EQ(VisaConfigGet(store.get(), VISACFG_PASSPORTS, &list), kLibraryFailure);
  EXPECT_EQ(list.count, 0u);
  EXPECT_EQ(list.passports, nullptr);
  VisaConfigPassport passport;
  std::memset(&passport, 0, sizeof passport);
  VisaConfigPassportList in{1, 1, &passport};
  // The list has one entry, so the failure cannot be explained by there being nothing to write.
  EXPECT_EQ(VisaConfigSet(store.get(), VISACFG_PASSPORTS, &in), kLibraryFailure);
  EXPECT_EQ(VisaConfigSave(store.get(), 1), VISACFG_NOTHING_TO_DO);
}

// The passports directory is listed and probed through the system-call table: a passport
// file the process may not write makes the list say so, also for a process that runs as root.
TEST_F(VisaConfigItemsTest, ThePassportsDirectoryIsReadThroughTheSystemCallTable) {
  const std::string framework = dir_.File("fw");
  const std::string passports = framework + "/passports.d";
  ASSERT_EQ(::mkdir(framework.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(passports.c_str(), 0755), 0);
  WriteFile(passports + "/a.ini", "[PASSPORTS]\nNumberOfPassports=1\nLibName0=\"liba.so\"\n");
  WriteFile(passports + "/b.ini", "[PASSPORTS]\nNumberOfPassports=1\nLibName0=\"libb.so\"\n");
  WriteFile(path_, "");
  ScopedTestLocations located(path_, ScopedTestLocations::kLocated, framework);
  // The empty path opens the default file, which takes its passports from passports.d below the
  // framework directory.
  Store store = Open("");

  struct Listing {
    // A local class cannot have static data members, so the path is kept in a static inside a
    // function.
    static std::string& Opened() {
      static std::string path;
      return path;
    }
    static DIR* Opendir(const char* path) {
      Opened() = path;
      return zu::dsc::os::RealSystemCalls().opendir(path);
    }
    static int ReadOnlyB(const char* path, int mode) {
      const std::string p(path);
      // The length is checked first, because size() - 5 would wrap around for a shorter path. Only
      // questions about writing b.ini fail; reading it and everything about a.ini goes to the real
      // call.
      if ((mode & W_OK) != 0 && p.size() >= 5 && p.compare(p.size() - 5, 5, "b.ini") == 0) {
        errno = EACCES;
        return -1;
      }
      return zu::dsc::os::RealSystemCalls().access(path, mode);
    }
    static DIR* Unlistable(const char*) {
      errno = EACCES;
      return nullptr;
    }
  };
  zu::dsc::os::SystemCalls probing = zu::dsc::os::RealSystemCalls();
  probing.opendir = Listing::Opendir;
  probing.access = Listing::ReadOnlyB;
  {
    zu::dsc::os::ScopedSystemCalls scope(probing);
    VisaConfigPassportList list{};
    ASSERT_EQ(VisaConfigGet(store.get(), VISACFG_PASSPORTS, &list), VISACFG_OK);
    ASSERT_EQ(list.count, 2u);
    EXPECT_STREQ(list.passports[0].libName, "liba.so");
    EXPECT_STREQ(list.passports[1].libName, "libb.so");
    // One file that cannot be written is enough to clear the flag for the whole list, while the
    // passports of both files are still listed.
    EXPECT_EQ(list.allWritable, 0u);
    // Shows that the replaced opendir was really used, and that the store passes the directory
    // with a slash at its end.
    EXPECT_EQ(Listing::Opened(), passports + "/");
  }
  // A directory that cannot be listed holds no passports, as an empty one.
  zu::dsc::os::SystemCalls unlistable = zu::dsc::os::RealSystemCalls();
  unlistable.opendir = Listing::Unlistable;
  // The first replacement ended with its block, so this one starts from the real calls, with
  // opendir alone changed.
  zu::dsc::os::ScopedSystemCalls scope(unlistable);
  VisaConfigPassportList list{};
  EXPECT_EQ(VisaConfigGet(store.get(), VISACFG_PASSPORTS, &list), VISACFG_E_NO_MEMORY);
  EXPECT_EQ(list.count, 0u);
}

}  // namespace
