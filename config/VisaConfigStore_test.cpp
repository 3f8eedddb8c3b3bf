/*
 * Checks the configuration store from outside, through its public functions and the bytes of the
 * files it leaves. A typical test writes a file into its own temporary directory, opens a store on
 * it, changes items, saves, and then compares either the raw text, a second store's view, or a
 * model read directly through the profile engine. System call faults stand in for full disks and
 * refused access. Changes live in the document until a save, and stores are closed here without
 * saving, so content found on disk after a change came from an explicit save.
 */
#include "config/VisaConfigStore.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "config/ini/ProfileTestSupport.h"
#include "config/testsupport/SystemCallFaults.h"
#include "foundation/testing/TempDir.h"

namespace {

using zu::testing::FileExists;
using zu::testing::ReadFile;
using zu::testing::WriteFile;

// Closes without saving, so a test that leaves early never writes its pending changes. A
// unique_ptr does not call its deleter for null, so a failed open needs no special case.
struct StoreCloser {
  void operator()(VisaConfigStore* store) const { VisaConfigClose(store, 0, 1); }
};
using Store = std::unique_ptr<VisaConfigStore, StoreCloser>;

// With defaults 0 a missing or unreadable file gives an empty document instead of the default
// settings. A failed open is recorded but does not stop the test; the result then holds whatever
// the open left, null by the header's contract.
Store Open(const std::string& path, int32_t defaults = 0) {
  VisaConfigStore* store = nullptr;
  EXPECT_EQ(VisaConfigOpen(path.c_str(), &store, defaults), VISACFG_OK);
  return Store(store);
}

// Zeroing the whole record first gives extra and the serial numbers 0 and makes systemName "", so
// tests set just the fields they care about. The copies are unchecked: name and alias must be
// shorter than VISACFG_TEXT_SIZE, terminator included.
VisaConfigRsrcEntry Entry(const char* name, const char* alias = "", uint32_t enabled = 1,
                          uint32_t isStatic = 1, uint32_t aliasOnly = 0) {
  VisaConfigRsrcEntry e;
  std::memset(&e, 0, sizeof e);
  std::strcpy(e.name, name);
  std::strcpy(e.alias, alias);
  e.enabled = enabled;
  e.isStatic = isStatic;
  e.aliasOnly = aliasOnly;
  return e;
}

// Copies the entries out of the store's buffer, so the result stays usable after a discard, a
// refresh or a later Get.
std::vector<VisaConfigRsrcEntry> Table(VisaConfigStore* store, int32_t* result = nullptr) {
  // The count starts at 99 with a null array, so this relies on Get resetting both even when it
  // fails. Count 0 with null then gives an empty vector; an untouched 99 would make the vector
  // read from null.
  VisaConfigRsrcTable table{99, nullptr};
  int32_t r = VisaConfigGet(store, VISACFG_RSRC_TABLE, &table);
  if (result) *result = r;
  return std::vector<VisaConfigRsrcEntry>(table.entries, table.entries + table.count);
}

// Sections in any order, keys in order, as the engine stores them.
using Model = std::map<std::string, std::vector<std::pair<std::string, std::string>>>;
// Loads the file through the profile engine, bypassing the store, so a mistake made alike in the
// store's reading and writing cannot cancel out. Section order is lost in the map, while key order
// within a section is kept and takes part in comparisons.
Model ReadModel(const std::string& path) {
  testsupport::Document doc = testsupport::NewDocument();
  // Set before the load, so that the names are already compared exactly, as the store does, while
  // the file is read in.
  ProfileSetCaseSensitive(doc.get(), 1);
  EXPECT_EQ(ProfileLoad(doc.get(), path.c_str()), PROFILE_OK);
  Model model;
  // The engine numbers sections and keys from 1. The key loop has no count to go by and ends when
  // ProfileKeyAt returns 0 for an index past the last key.
  for (int32_t s = 1; s <= ProfileSectionCount(doc.get()); ++s) {
    const char* name = nullptr;
    ProfileSectionNameAt(doc.get(), s, &name);
    // Indexing the map creates the section even when it has no keys, so an empty section that
    // appears or vanishes still makes two models differ.
    auto& keys = model[name];
    const char* key = nullptr;
    const char* value = nullptr;
    for (int32_t k = 1; ProfileKeyAt(doc.get(), s, k, &key, &value); ++k) keys.emplace_back(key, value);
  }
  return model;
}

// Changes the value in place and keeps the key's position, which matters because models compare
// key order. A missing key fails the test rather than being added, so a mistyped expectation
// cannot pass unnoticed.
void SetValue(Model& model, const std::string& section, const std::string& key,
              const std::string& value) {
  for (auto& kv : model[section]) {
    if (kv.first == key) {
      kv.second = value;
      return;
    }
  }
  ADD_FAILURE() << "no key " << section << "/" << key;
}

// A configuration file as another program might leave it: every resource section,
// aliases, settings, a value split over two lines, CR LF and bare CR line ends, a UTF-8
// byte-order mark.
const char kRealisticFile[] =
    "\xEF\xBB\xBF; written by hand\r\n"
    "[GPIB-CONFIG]\r\nDisableIbListen=0\r\nBoard0=1\r\nBoard1=0\r\nAllBoardsEnabled=0\r\n"
    "[VISA-CONFIG]\rAlwaysRefresh=1\rMinAsyncCount=2048\r"
    "[VXI-RSRC-ALIAS]\nNumOfResources=1\nName0=\"VXI0::2::INSTR\"\nEnabled0=1\nStatic0=0\n"
    "[GPIB-RSRC-ALIAS]\nNumOfResources=1\nName0=\"GPIB0::5::INSTR\"\nEnabled0=1\nStatic0=0\n"
    "[ASRL-RSRC-ALIAS]\nNumOfResources=1\nName0=\"ASRL1::INSTR\"\nEnabled0=1\nStatic0=0\n"
    "SystemName0=\"/dev/ttyS0\"\nBaudRate0=9600\nDataBits0=8\nParity0=0\nStopBits0=10\n"
    "FlowCtrl0=0\n"
    "[GPIB-VXI-RSRC-ALIAS]\nNumOfResources=1\nName0=\"GPIB-VXI0::9::INSTR\"\nEnabled0=1\n"
    "Static0=0\nAddress0=77\n"
    "[TCPIP-RSRCS]\nSynchronizeAllSocket=1\nSynchronizeAllVxi11=0\nNumOfResources=2\n"
    "Name0 Line0001=\"TCPIP0::instrument-with-a-rather-long-host-name.\"\n"
    "Name0 Line0002=\"example.org::inst0::INSTR\"\nEnabled0=1\nStatic0=1\n"
    "Name1=\"TCPIP0::10.0.0.7::5025::SOCKET\"\nEnabled1=0\nStatic1=0\n"
    "[ASRL-ENET-RSRCS]\nNumOfResources=1\nName0=\"ASRL::10.0.0.9::4::INSTR\"\nEnabled0=1\n"
    "Static0=1\nBaudRate0=115200\nDataBits0=7\nParity0=2\nStopBits0=20\nFlowCtrl0=1\n"
    "[ALIASES]\nAlias0=\"'scope','GPIB0::5::INSTR'\"\nAlias1=\"'dmm','TCPIP0::10.0.0.7::5025::SOCKET'\"\n"
    "Alias2=\"'ghost','USB0::0x1234::0x5678::SN1::INSTR'\"\nNumAliases=3\n"
    "[REMOTE-CONFIG]\nNumServers=1\nServer0=\"lab-server\"\nServerEnabled0=1\nPort0=3537\n";

class VisaConfigStoreTest : public ::testing::Test {
 protected:
  // Must stay declared before path_: members are initialised in declaration order, and path_ asks
  // dir_ for its name. GoogleTest builds a new fixture for each test, so no file carries over from
  // one to the next. The file itself does not exist until a test writes it.
  zu::testing::TempDir dir_;
  std::string path_ = dir_.File("visaconf.ini");
};

TEST_F(VisaConfigStoreTest, ReadsEveryResourceSectionWithAliasesAndSettings) {
  WriteFile(path_, kRealisticFile);
  Store store = Open(path_);
  int32_t r = 0;
  std::vector<VisaConfigRsrcEntry> t = Table(store.get(), &r);
  ASSERT_EQ(r, VISACFG_OK);
  ASSERT_EQ(t.size(), 8u);
  struct Expected {
    const char* name;
    const char* alias;
    uint32_t enabled, isStatic, aliasOnly, extra;
  };
  // Entries come section by section, and the alias record that matches no resource comes last. The
  // fifth name is split in the file into Name0 Line0001 and Name0 Line0002 and must come back
  // joined. 'ghost' names a USB resource no section lists, so it becomes an alias-only entry,
  // enabled 1 and static 0. Only the GPIB-VXI entry has an Address, 77, in extra.
  const Expected expected[] = {
      {"VXI0::2::INSTR", "", 1, 0, 0, 0},
      {"GPIB0::5::INSTR", "scope", 1, 0, 0, 0},
      {"ASRL1::INSTR", "", 1, 0, 0, 0},
      {"GPIB-VXI0::9::INSTR", "", 1, 0, 0, 77},
      {"TCPIP0::instrument-with-a-rather-long-host-name.example.org::inst0::INSTR", "", 1, 1,
       0, 0},
      {"TCPIP0::10.0.0.7::5025::SOCKET", "dmm", 0, 0, 0, 0},
      {"ASRL::10.0.0.9::4::INSTR", "", 1, 1, 0, 0},
      {"USB0::0x1234::0x5678::SN1::INSTR", "ghost", 1, 0, 1, 0},
  };
  for (size_t i = 0; i < t.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_STREQ(t[i].name, expected[i].name);
    EXPECT_STREQ(t[i].alias, expected[i].alias);
    EXPECT_EQ(t[i].enabled, expected[i].enabled);
    EXPECT_EQ(t[i].isStatic, expected[i].isStatic);
    EXPECT_EQ(t[i].aliasOnly, expected[i].aliasOnly);
    EXPECT_EQ(t[i].extra, expected[i].extra);
  }
  // Index 2 is the local serial port and index 6 the serial-over-Ethernet one. Both are entry 0 of
  // their own section, so swapped or shared settings would show here as 9600 against 115200. Only
  // the local one has a system name.
  EXPECT_STREQ(t[2].serial.systemName, "/dev/ttyS0");
  EXPECT_EQ(t[2].serial.baudRate, 9600u);
  EXPECT_EQ(t[2].serial.stopBits, 10u);
  EXPECT_EQ(t[6].serial.baudRate, 115200u);
  EXPECT_EQ(t[6].serial.dataBits, 7u);
  EXPECT_EQ(t[6].serial.parity, 2u);
  EXPECT_EQ(t[6].serial.stopBits, 20u);
  EXPECT_EQ(t[6].serial.flowCtrl, 1u);
  EXPECT_STREQ(t[6].serial.systemName, "");

  // This key sits in the section whose lines end in a bare CR, so reading 2048 shows that such
  // line ends are recognised too.
  uint32_t minAsync = 0;
  EXPECT_EQ(VisaConfigGet(store.get(), VISACFG_MIN_ASYNC_COUNT, &minAsync), VISACFG_OK);
  EXPECT_EQ(minAsync, 2048u);
  VisaConfigServerList servers{};
  ASSERT_EQ(VisaConfigGet(store.get(), VISACFG_SERVERS, &servers), VISACFG_OK);
  ASSERT_EQ(servers.count, 1u);
  EXPECT_STREQ(servers.servers[0].name, "lab-server");
  EXPECT_EQ(servers.servers[0].port, 3537u);
}

// Rewriting the table unchanged, with one alias and one baud rate changed, changes
// exactly those values in the file.
TEST_F(VisaConfigStoreTest, RoundTripChangesOnlyWhatWasSet) {
  WriteFile(path_, kRealisticFile);
  // Taken before the store touches the file; the expected result is this model with the two edits
  // applied, so any other changed, lost or reordered key fails the comparison.
  Model before = ReadModel(path_);
  {
    Store store = Open(path_);
    std::vector<VisaConfigRsrcEntry> t = Table(store.get());
    ASSERT_EQ(t.size(), 8u);
    // Entry 1 is GPIB0::5::INSTR, whose alias is record Alias0. Entry 6 is the first entry of
    // ASRL-ENET-RSRCS, so its rate is written as BaudRate0 there, not as BaudRate6.
    std::strcpy(t[1].alias, "oscilloscope");
    t[6].serial.baudRate = 57600;
    VisaConfigRsrcTable table{static_cast<uint32_t>(t.size()), t.data()};
    ASSERT_EQ(VisaConfigSet(store.get(), VISACFG_RSRC_TABLE, &table), VISACFG_OK);
    ASSERT_EQ(VisaConfigSave(store.get(), 1), VISACFG_OK);
  }
  Model after = ReadModel(path_);
  SetValue(before, "ALIASES", "Alias0", "'oscilloscope','GPIB0::5::INSTR'");
  SetValue(before, "ASRL-ENET-RSRCS", "BaudRate0", "57600");
  EXPECT_EQ(after, before);
  std::string text = ReadFile(path_);
  // The input mixes CR LF, bare CR and LF; a save writes LF throughout. The model cannot show
  // this, so the raw text is searched.
  EXPECT_EQ(text.find("\r"), std::string::npos);
  EXPECT_NE(text.find("Alias0=\"'oscilloscope','GPIB0::5::INSTR'\"\n"), std::string::npos);
}

TEST_F(VisaConfigStoreTest, AddingToAnEmptyFileWritesTheResourceAndItsAlias) {
  // The file does not exist yet and no defaults are asked for, so the document starts empty and
  // the save creates the file with nothing but the two sections the addition needs.
  Store store = Open(path_);
  VisaConfigRsrcEntry e = Entry("TCPIP0::10.0.0.2::inst0::INSTR", "lab");
  ASSERT_EQ(VisaConfigSet(store.get(), VISACFG_ADD_RSRC, &e), VISACFG_OK);
  ASSERT_EQ(VisaConfigSave(store.get(), 1), VISACFG_OK);
  // Compared byte for byte, which also fixes the layout: a new ALIASES section has its record
  // ahead of the count, a new resource section has the count first, and a blank line follows each
  // section.
  EXPECT_EQ(ReadFile(path_),
            "[ALIASES]\nAlias0=\"'lab','TCPIP0::10.0.0.2::inst0::INSTR'\"\nNumAliases=1\n\n"
            "[TCPIP-RSRCS]\nNumOfResources=1\nName0=\"TCPIP0::10.0.0.2::inst0::INSTR\"\n"
            "Enabled0=1\nStatic0=1\n\n");
  // A second add goes after the first, in both sections.
  VisaConfigRsrcEntry second = Entry("ASRL::10.0.0.9::4::INSTR", "box");
  // This resource belongs to ASRL-ENET-RSRCS, so it is entry 0 there while its alias is the second
  // record in ALIASES. The table must still pair the two by name and not by index.
  second.serial.baudRate = 19200;
  ASSERT_EQ(VisaConfigSet(store.get(), VISACFG_ADD_RSRC, &second), VISACFG_OK);
  std::vector<VisaConfigRsrcEntry> t = Table(store.get());
  ASSERT_EQ(t.size(), 2u);
  EXPECT_STREQ(t[1].alias, "box");
  EXPECT_EQ(t[1].serial.baudRate, 19200u);
}

TEST_F(VisaConfigStoreTest, AliasRecordsEdgeCases) {
  struct Case {
    const char* what;
    const char* aliases;
    std::vector<std::pair<std::string, std::string>> entries;  // name, alias (all alias-only)
  };
  // A record needs double quotes around it and a non-empty alias and name; a missing last
  // apostrophe is tolerated, so Alias4 still reads as X::4. Indexes run from 0 to below NumAliases
  // and gaps are skipped: with count 4000000000 the lone Alias7 is found, while with count 1
  // Alias1 is ignored. A skipped record does not end the reading.
  const Case cases[] = {
      {"alias-only entry", "NumAliases=1\nAlias0=\"'scope','GPIB0::5::INSTR'\"\n",
       {{"GPIB0::5::INSTR", "scope"}}},
      {"apostrophes without double quotes are skipped",
       "NumAliases=2\nAlias0='scope','GPIB0::5::INSTR'\nAlias1=\"'dmm','GPIB0::6::INSTR'\"\n",
       {{"GPIB0::6::INSTR", "dmm"}}},
      {"malformed records skipped, order kept",
       "NumAliases=5\nAlias0=\"'a','X::1'\"\nAlias1=\"nonsense\"\nAlias2=\"'','X::2'\"\n"
       "Alias3=\"'c'\"\nAlias4=\"'d','X::4\"\n",
       {{"X::1", "a"}, {"X::4", "d"}}},
      {"count beyond the keys", "NumAliases=4000000000\nAlias7=\"'z','X::7'\"\n", {{"X::7", "z"}}},
      {"keys beyond the count ignored", "NumAliases=1\nAlias0=\"'a','X::1'\"\nAlias1=\"'b','X::2'\"\n",
       {{"X::1", "a"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(path_, std::string("[ALIASES]\n") + c.aliases);
    Store store = Open(path_);
    int32_t r = 0;
    std::vector<VisaConfigRsrcEntry> t = Table(store.get(), &r);
    // An ASSERT, because the loop below uses t's size to index the expected entries.
    ASSERT_EQ(t.size(), c.entries.size());
    for (size_t i = 0; i < t.size(); ++i) {
      EXPECT_EQ(t[i].name, c.entries[i].first);
      EXPECT_EQ(t[i].alias, c.entries[i].second);
      EXPECT_EQ(t[i].enabled, 1u);
      EXPECT_EQ(t[i].aliasOnly, 1u);
      EXPECT_EQ(t[i].isStatic, 0u);
    }
  }
}

TEST_F(VisaConfigStoreTest, StaticDefaultsDifferBySection) {
  WriteFile(path_,
            "[TCPIP-RSRCS]\nNumOfResources=1\nName0=\"TCPIP0::h::INSTR\"\n"
            "[ASRL-ENET-RSRCS]\nNumOfResources=1\nName0=\"ASRL::h::1::INSTR\"\n");
  Store store = Open(path_);
  std::vector<VisaConfigRsrcEntry> t = Table(store.get());
  ASSERT_EQ(t.size(), 2u);
  // Neither entry has a Static or Enabled key. A missing Static reads as 1 in TCPIP-RSRCS but 0 in
  // ASRL-ENET-RSRCS, while a missing Enabled reads as 0.
  EXPECT_EQ(t[0].isStatic, 1u);
  EXPECT_EQ(t[0].enabled, 0u);
  EXPECT_EQ(t[1].isStatic, 0u);
}

TEST_F(VisaConfigStoreTest, EmptyTableIsReportedWithCountZero) {
  WriteFile(path_, "[VISA-CONFIG]\nAlwaysRefresh=1\n");
  Store store = Open(path_);
  // Starts with a wrong count and a junk pointer, so the checks below pass only if the failing Get
  // really writes both fields. The pointer is never followed.
  VisaConfigRsrcTable table{5, reinterpret_cast<VisaConfigRsrcEntry*>(8)};
  EXPECT_EQ(VisaConfigGet(store.get(), VISACFG_RSRC_TABLE, &table), VISACFG_E_EMPTY_TABLE);
  EXPECT_EQ(table.count, 0u);
  EXPECT_EQ(table.entries, nullptr);
  EXPECT_EQ(VisaConfigGet(nullptr, VISACFG_RSRC_TABLE, &table), VISACFG_E_NO_STORE);
  EXPECT_EQ(table.count, 0u);
}

TEST_F(VisaConfigStoreTest, TextsSurviveTenSaveCycles) {
  // Holds a backslash, a double quote, a tab, a line break, an apostrophe and the plain characters
  // \\x41. One unescape too many would turn those last into \x41 and then into A; one escape too
  // many would lengthen the text with each save. The apostrophe is allowed here because it is a
  // server name, not an alias record.
  const std::string tricky = "a\\b\"c\td\ne\\\\x41'";
  const std::string serialName = "/dev/tty\\S0 \"x\"";
  // Cycle 0 stores the texts; cycles 1 to 9 each open a new store, compare what the previous save
  // left and write it again. A loss or growth per save would therefore show at the first cycle
  // that reads it.
  for (int cycle = 0; cycle < 10; ++cycle) {
    SCOPED_TRACE(cycle);
    Store store = Open(path_);
    VisaConfigServerList servers{};
    VisaConfigServer fresh{1, {}, 0};
    std::strcpy(fresh.name, tricky.c_str());
    if (cycle == 0) {
      VisaConfigServerList in{1, &fresh};
      ASSERT_EQ(VisaConfigSet(store.get(), VISACFG_SERVERS, &in), VISACFG_OK);
      VisaConfigRsrcEntry e = Entry("ASRL3::INSTR");
      std::strcpy(e.serial.systemName, serialName.c_str());
      ASSERT_EQ(VisaConfigSet(store.get(), VISACFG_ADD_RSRC, &e), VISACFG_OK);
    } else {
      // Rewrite what was read, so every cycle writes the texts again.
      ASSERT_EQ(VisaConfigGet(store.get(), VISACFG_SERVERS, &servers), VISACFG_OK);
      ASSERT_EQ(servers.count, 1u);
      EXPECT_EQ(servers.servers[0].name, tricky);
      // The list passed in is the store's own buffer from the Get above. That works because Set
      // only reads its input and the buffer stays valid until a discard, a reload or the close.
      ASSERT_EQ(VisaConfigSet(store.get(), VISACFG_SERVERS, &servers), VISACFG_OK);
      std::vector<VisaConfigRsrcEntry> t = Table(store.get());
      ASSERT_EQ(t.size(), 1u);
      EXPECT_EQ(t[0].serial.systemName, serialName);
      VisaConfigRsrcTable table{1, t.data()};
      ASSERT_EQ(VisaConfigSet(store.get(), VISACFG_RSRC_TABLE, &table), VISACFG_OK);
    }
    ASSERT_EQ(VisaConfigSave(store.get(), 1), VISACFG_OK);
  }
}

TEST_F(VisaConfigStoreTest, SaveKeepsModeOwnerAndGroup) {
  WriteFile(path_, kRealisticFile);
  ASSERT_EQ(::chmod(path_.c_str(), 0640), 0);
  // Giving a file to another user takes root, so owner and group are set and checked only then.
  // The mode is checked for every user.
  bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(path_.c_str(), 1234, 5678), 0);
  }
  // A safe save replaces the file by a new one, so mode, owner and group have to be carried over
  // to it; they would not survive the rename by themselves.
  Store store = Open(path_);
  uint32_t value = 0;
  ASSERT_EQ(VisaConfigSet(store.get(), VISACFG_ALWAYS_REFRESH, &value), VISACFG_OK);
  ASSERT_EQ(VisaConfigSave(store.get(), 1), VISACFG_OK);
  struct stat st;
  ASSERT_EQ(::stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  if (root) {
    EXPECT_EQ(st.st_uid, 1234u);
    EXPECT_EQ(st.st_gid, 5678u);
  }
  // Nothing the save created beside the file, such as its temporary file, may remain.
  EXPECT_EQ(dir_.List(), std::vector<std::string>{"visaconf.ini"});
}

TEST_F(VisaConfigStoreTest, FailedSaveKeepsTheOldFileAndTheChanges) {
  WriteFile(path_, kRealisticFile);
  struct Case {
    const char* what;
    void (*arm)(testsupport::SystemCallFaults&);
    int32_t expected;
  };
  // EACCES, from the open or from the rename, gives the code that invites a retry; EIO from the
  // sync and ENOSPC from the write give the general failure. The faults cover different stages of
  // the save, and each must leave the same state behind.
  const Case cases[] = {
      {"rename refused", [](testsupport::SystemCallFaults& f) { f.FailRename(1, EACCES); },
       VISACFG_E_NOT_WRITABLE},
      {"temporary file refused", [](testsupport::SystemCallFaults& f) { f.FailOpen(-1, EACCES); },
       VISACFG_E_NOT_WRITABLE},
      {"sync fails", [](testsupport::SystemCallFaults& f) { f.FailFsync(1, EIO); },
       VISACFG_E_SAVE_FAILED},
      {"disk full", [](testsupport::SystemCallFaults& f) { f.FailWrite(1, ENOSPC); },
       VISACFG_E_SAVE_FAILED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Store store = Open(path_);
    uint32_t value = 7;
    ASSERT_EQ(VisaConfigSet(store.get(), VISACFG_ALWAYS_REFRESH, &value), VISACFG_OK);
    {
      // Lives only in this block, so just the one save meets the fault; the checks and the second
      // save below run with ordinary system calls.
      testsupport::SystemCallFaults faults;
      c.arm(faults);
      EXPECT_EQ(VisaConfigSave(store.get(), 1), c.expected);
    }
    // With safe 1 the new content goes to a temporary file first and the rename comes last, so a
    // failure at any of these stages leaves the old bytes in place, and the temporary file is
    // removed.
    EXPECT_EQ(ReadFile(path_), kRealisticFile);
    EXPECT_EQ(dir_.List(), std::vector<std::string>{"visaconf.ini"});
    // Still dirty: a retry writes the change.
    ASSERT_EQ(VisaConfigSave(store.get(), 1), VISACFG_OK);
    EXPECT_NE(ReadFile(path_).find("AlwaysRefresh=7"), std::string::npos);
    // Restores the starting content for the next case. The store still open here is closed without
    // saving, so it cannot write over it.
    WriteFile(path_, kRealisticFile);
  }
}

TEST_F(VisaConfigStoreTest, RetriedSaveSucceedsOnceAccessReturns) {
  Store store = Open(path_);
  VisaConfigRsrcEntry e = Entry("GPIB0::1::INSTR");
  ASSERT_EQ(VisaConfigSet(store.get(), VISACFG_ADD_RSRC, &e), VISACFG_OK);
  testsupport::SystemCallFaults faults;
  // Three renames fail and the fourth goes through, so the loop below ends after exactly four
  // attempts, with one rename in each.
  faults.FailRename(3, EACCES);
  int attempts = 0;
  int32_t r = VISACFG_E_NOT_WRITABLE;
  // Repeats only while the result says that access was refused; any other code ends the loop. The
  // limit of 10 keeps a store that never recovers from hanging the test.
  while (r == VISACFG_E_NOT_WRITABLE && attempts < 10) {
    r = VisaConfigSave(store.get(), 1);
    ++attempts;
  }
  EXPECT_EQ(r, VISACFG_OK);
  EXPECT_EQ(attempts, 4);
  EXPECT_EQ(faults.renameCalls(), 4);
  // The successful save cleared the dirty mark, so there is nothing left to write.
  EXPECT_EQ(VisaConfigSave(store.get(), 1), VISACFG_NOTHING_TO_DO);
}

TEST_F(VisaConfigStoreTest, ChangesByAnotherProgramAreSeen) {
  WriteFile(path_, kRealisticFile);
  Store store = Open(path_);
  EXPECT_EQ(VisaConfigIsStale(store.get()), 0);
  EXPECT_EQ(VisaConfigRefresh(store.get()), VISACFG_NOTHING_TO_DO);
  EXPECT_EQ(VisaConfigSave(store.get(), 1), VISACFG_NOTHING_TO_DO);

  // Same size, same second: only the stamp's finer parts tell.
  std::string changed = kRealisticFile;
  // The replaced text and its replacement are both 18 characters, which keeps the file size the
  // same.
  changed.replace(changed.find("MinAsyncCount=2048"), 18, "MinAsyncCount=4096");
  std::string other = dir_.File("other.ini");
  WriteFile(other, changed);
  // Both files exist when the rename happens, so the file now at path_ has another inode than the
  // one the store loaded, whatever the clock's resolution.
  ASSERT_EQ(::rename(other.c_str(), path_.c_str()), 0);
  EXPECT_EQ(VisaConfigIsStale(store.get()), 1);
  EXPECT_EQ(VisaConfigRefresh(store.get()), VISACFG_OK);
  EXPECT_EQ(VisaConfigIsStale(store.get()), 0);
  uint32_t minAsync = 0;
  VisaConfigGet(store.get(), VISACFG_MIN_ASYNC_COUNT, &minAsync);
  EXPECT_EQ(minAsync, 4096u);

  // Our own save is not a foreign change.
  uint32_t one = 1;
  VisaConfigSet(store.get(), VISACFG_START_DEBUG, &one);
  // The save changes the file's stamp too. The store has to take over the new stamp, or its own
  // write would look foreign and the next refresh would drop the document for nothing.
  ASSERT_EQ(VisaConfigSave(store.get(), 1), VISACFG_OK);
  EXPECT_EQ(VisaConfigIsStale(store.get()), 0);
  EXPECT_EQ(VisaConfigRefresh(store.get()), VISACFG_NOTHING_TO_DO);
}

TEST_F(VisaConfigStoreTest, MissingFileCountsAsChangedAndGetsDefaults) {
  Store store = Open(path_, 1);
  uint32_t minAsync = 0;
  VisaConfigGet(store.get(), VISACFG_MIN_ASYNC_COUNT, &minAsync);
  EXPECT_EQ(minAsync, 1024u);
  // Done twice because a refresh cannot cure a missing file: it fills in the defaults again,
  // returns 0 and leaves the store stale. None of this creates the file, which only the save below
  // does.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(VisaConfigIsStale(store.get()), 1);
    EXPECT_EQ(VisaConfigRefresh(store.get()), VISACFG_OK);
  }
  EXPECT_FALSE(FileExists(path_));
  // Defaults make the document dirty: the save creates the file.
  ASSERT_EQ(VisaConfigSave(store.get(), 1), VISACFG_OK);
  EXPECT_NE(ReadFile(path_).find("[GPIB-CONFIG]\nDisableIbListen=0\nBoard0=1\n"), std::string::npos);
  EXPECT_EQ(VisaConfigIsStale(store.get()), 0);
  EXPECT_EQ(VisaConfigRefresh(store.get()), VISACFG_NOTHING_TO_DO);
}

TEST_F(VisaConfigStoreTest, DiscardDropsTheDocumentAndRefreshReloads) {
  WriteFile(path_, kRealisticFile);
  Store store = Open(path_);
  ASSERT_EQ(Table(store.get()).size(), 8u);
  EXPECT_EQ(VisaConfigDiscard(store.get()), VISACFG_OK);
  EXPECT_EQ(VisaConfigDiscard(store.get()), VISACFG_NOTHING_TO_DO);
  // Nothing loaded is nothing current: whoever asks loads the file again.
  EXPECT_EQ(VisaConfigIsStale(store.get()), 1);
  int32_t r = 0;
  Table(store.get(), &r);
  // After a discard the store object still exists but has no document, and a Get answers as if
  // there were no store. A save in that state has nothing to do and must not replace the file by
  // an empty one.
  EXPECT_EQ(r, VISACFG_E_NO_STORE);
  EXPECT_EQ(VisaConfigSave(store.get(), 1), VISACFG_NOTHING_TO_DO);
  EXPECT_EQ(VisaConfigRefresh(store.get()), VISACFG_OK);
  EXPECT_EQ(Table(store.get()).size(), 8u);
}

TEST_F(VisaConfigStoreTest, AFileThatFailedToReadStaysStaleUntilItIsRead) {
  WriteFile(path_, kRealisticFile);
  // Held as a raw pointer because the open has to happen inside the fault's block while the store
  // outlives it. The Store below takes over ownership.
  VisaConfigStore* raw = nullptr;
  {
    testsupport::SystemCallFaults faults;
    faults.FailOpen(1, EIO);
    // The open succeeds even though the file could not be read, since defaults were asked for. The
    // caller learns about the failed read from VisaConfigIsStale, not from this result.
    ASSERT_EQ(VisaConfigOpen(path_.c_str(), &raw, 1), VISACFG_OK);
  }
  Store store(raw);
  // The defaults in memory are not the file: whoever asks reloads, as often as it takes.
  EXPECT_EQ(VisaConfigIsStale(store.get()), 1);
  {
    testsupport::SystemCallFaults faults;
    faults.FailOpen(1, EIO);
    // A refresh whose read fails again also returns 0, with defaults in the document. A caller
    // that took 0 to mean that the file was loaded would be wrong, so the stale mark has to stay
    // until a read succeeds.
    EXPECT_EQ(VisaConfigRefresh(store.get()), VISACFG_OK);
  }
  EXPECT_EQ(VisaConfigIsStale(store.get()), 1);
  EXPECT_EQ(VisaConfigRefresh(store.get()), VISACFG_OK);
  EXPECT_EQ(VisaConfigIsStale(store.get()), 0);
  EXPECT_EQ(Table(store.get()).size(), 8u);
  EXPECT_EQ(VisaConfigRefresh(store.get()), VISACFG_NOTHING_TO_DO);
}

TEST_F(VisaConfigStoreTest, CloseSavesOnlyWhenAsked) {
  // A raw pointer, because VisaConfigClose frees the store itself; a Store would free it a second
  // time.
  VisaConfigStore* store = nullptr;
  ASSERT_EQ(VisaConfigOpen(path_.c_str(), &store, 1), VISACFG_OK);
  EXPECT_EQ(VisaConfigClose(store, 0, 1), VISACFG_OK);
  EXPECT_FALSE(FileExists(path_));
  // The defaults make the document dirty at once, so closing with save 1 writes the file without
  // any Set, while the close above with save 0 dropped the same defaults.
  ASSERT_EQ(VisaConfigOpen(path_.c_str(), &store, 1), VISACFG_OK);
  EXPECT_EQ(VisaConfigClose(store, 1, 1), VISACFG_OK);
  EXPECT_TRUE(FileExists(path_));
  EXPECT_EQ(VisaConfigClose(nullptr, 1, 1), VISACFG_E_NO_STORE);
}

TEST_F(VisaConfigStoreTest, BadFilesGiveAnEmptyStoreNeverACrash) {
  struct Case {
    const char* what;
    std::string bytes;
  };
  std::string garbage;
  // 7919 is odd, so 256 steps in a row pass through every byte value once, starting 0, 239, 222.
  // The 4096 bytes thus hold each value 16 times, among them NUL, CR, LF and '['.
  for (int i = 0; i < 4096; ++i) garbage += static_cast<char>((i * 7919) & 0xFF);
  // The first case gives its length, 8, because it contains NUL bytes; built from a plain C string
  // it would end after '['.
  const Case cases[] = {
      {"UTF-16 mark", std::string("\xFF\xFE[\0A\0]\0", 8)},
      {"header without ]", "[TCPIP-RSRCS\nNumOfResources=1\nName0=\"TCPIP0::h::INSTR\"\n"},
      {"1 MiB line", "[TCPIP-RSRCS]\nName0=\"" + std::string(1 << 20, 'x') + "\"\nNumOfResources=1\n"},
      {"binary garbage", garbage},
      {"empty file", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(path_, c.bytes);
    Store store = Open(path_);
    int32_t r = 0;
    std::vector<VisaConfigRsrcEntry> t = Table(store.get(), &r);
    // Damaged input may still yield entries, so both results are accepted. What counts is that the
    // call returns, that names are terminated within their field, and that the file counts as
    // current.
    EXPECT_TRUE(r == VISACFG_OK || r == VISACFG_E_EMPTY_TABLE) << r;
    for (const VisaConfigRsrcEntry& e : t) EXPECT_LT(std::strlen(e.name), VISACFG_TEXT_SIZE);
    // Holds for the UTF-16 file as well: its content cannot be used, but it was read, and reading
    // the same bytes again would change nothing. A read error, by contrast, leaves the store
    // stale.
    EXPECT_EQ(VisaConfigIsStale(store.get()), 0);
  }
  std::remove(path_.c_str());
  Store missing = Open(path_);
  int32_t r = 0;
  Table(missing.get(), &r);
  // A missing file opened without defaults is no error to the store; the table is simply empty.
  EXPECT_EQ(r, VISACFG_E_EMPTY_TABLE);
  VisaConfigStore* none = reinterpret_cast<VisaConfigStore*>(1);
  EXPECT_EQ(VisaConfigOpen(path_.c_str(), nullptr, 0), VISACFG_E_CANNOT_OPEN);
  (void)none;
}

TEST_F(VisaConfigStoreTest, AFileThatCannotBeShownIsNeverOverwritten) {
  // Saving the defaults that stand in for such a file would replace the whole rack's set-up.
  const std::string utf16("\xFF\xFE[\0A\0]\0", 8);
  // The explicit length 8 keeps the NUL bytes, both in what is written and in the comparison after
  // the refused save.
  WriteFile(path_, utf16);
  Store store = Open(path_, 1);
  uint32_t value = 7;
  ASSERT_EQ(VisaConfigSet(store.get(), VISACFG_ALWAYS_REFRESH, &value), VISACFG_OK);
  EXPECT_EQ(VisaConfigSave(store.get(), 1), VISACFG_E_SAVE_FAILED);
  EXPECT_EQ(ReadFile(path_), utf16);

  // Once the file is gone, or readable again, saving works as usual.
  std::remove(path_.c_str());
  ASSERT_EQ(VisaConfigRefresh(store.get()), VISACFG_OK);
  // The refresh dropped the old document together with the first change, so the change has to be
  // made again before saving.
  ASSERT_EQ(VisaConfigSet(store.get(), VISACFG_ALWAYS_REFRESH, &value), VISACFG_OK);
  EXPECT_EQ(VisaConfigSave(store.get(), 1), VISACFG_OK);
  EXPECT_NE(ReadFile(path_).find("AlwaysRefresh=7"), std::string::npos);
}

TEST_F(VisaConfigStoreTest, SerialSettingsBelongToEachStore) {
  std::string otherPath = dir_.File("other.ini");
  Store a = Open(path_);
  Store b = Open(otherPath);
  // Both stores get the same resource name on purpose: settings kept by name in some shared place
  // would make one rate overwrite the other.
  VisaConfigRsrcEntry ea = Entry("ASRL1::INSTR");
  ea.serial.baudRate = 1200;
  VisaConfigRsrcEntry eb = Entry("ASRL1::INSTR");
  eb.serial.baudRate = 38400;
  ASSERT_EQ(VisaConfigSet(a.get(), VISACFG_ADD_RSRC, &ea), VISACFG_OK);
  ASSERT_EQ(VisaConfigSet(b.get(), VISACFG_ADD_RSRC, &eb), VISACFG_OK);
  std::vector<VisaConfigRsrcEntry> ta = Table(a.get());
  std::vector<VisaConfigRsrcEntry> tb = Table(b.get());
  ASSERT_EQ(ta.size(), 1u);
  ASSERT_EQ(tb.size(), 1u);
  EXPECT_EQ(ta[0].serial.baudRate, 1200u);
  EXPECT_EQ(tb[0].serial.baudRate, 38400u);

  // More than 512 serial entries, each with its own settings.
  std::vector<VisaConfigRsrcEntry> many;
  for (uint32_t i = 0; i < 700; ++i) {
    // The number after the host runs from 1 to 8, so entry 9 becomes ASRL::host9::2::INSTR. The
    // host part alone keeps the names distinct, and the rates 100 to 799 tell the entries apart.
    std::string name = "ASRL::host" + std::to_string(i) + "::" + std::to_string(i % 8 + 1) + "::INSTR";
    VisaConfigRsrcEntry e = Entry(name.c_str());
    e.serial.baudRate = 100 + i;
    many.push_back(e);
  }
  VisaConfigRsrcTable table{static_cast<uint32_t>(many.size()), many.data()};
  ASSERT_EQ(VisaConfigSet(a.get(), VISACFG_RSRC_TABLE, &table), VISACFG_OK);
  std::vector<VisaConfigRsrcEntry> back = Table(a.get());
  ASSERT_EQ(back.size(), 700u);
  for (uint32_t i = 0; i < 700; ++i) EXPECT_EQ(back[i].serial.baudRate, 100 + i);
  // The other store still has its one entry with the old rate after 700 entries went through the
  // first.
  EXPECT_EQ(Table(b.get())[0].serial.baudRate, 38400u);
}

TEST_F(VisaConfigStoreTest, SetRejectsEntriesThatCannotBeReadBack) {
  WriteFile(path_, kRealisticFile);
  Store store = Open(path_);
  // An alias record is written as 'alias','name', so an apostrophe inside the alias would end the
  // field early and the record would read back wrongly or not at all.
  std::vector<VisaConfigRsrcEntry> bad = {Entry("GPIB0::1::INSTR", "it's")};
  VisaConfigRsrcTable table{1, bad.data()};
  EXPECT_EQ(VisaConfigSet(store.get(), VISACFG_RSRC_TABLE, &table), VISACFG_E_BAD_ARGUMENT);
  VisaConfigRsrcEntry unterminated = Entry("GPIB0::1::INSTR");
  // Fills all 256 bytes and so leaves no terminator; Set has to notice this within the field's
  // size instead of reading on into alias.
  std::memset(unterminated.name, 'A', sizeof unterminated.name);
  EXPECT_EQ(VisaConfigSet(store.get(), VISACFG_ADD_RSRC, &unterminated), VISACFG_E_BAD_ARGUMENT);
  EXPECT_EQ(VisaConfigSet(store.get(), VISACFG_RSRC_TABLE, nullptr), VISACFG_E_BAD_ARGUMENT);
  // The result also shows that no rejected Set marked the document dirty: the input is checked in
  // full before the first change, so the eight entries are untouched.
  EXPECT_EQ(VisaConfigSave(store.get(), 1), VISACFG_NOTHING_TO_DO);
  EXPECT_EQ(Table(store.get()).size(), 8u);
}

// The entry as Get 7 shows it: name, alias, enabled, static, alias-only.
std::string Shown(const VisaConfigRsrcEntry& e) {
  return std::string(e.name) + " '" + e.alias + "' " + std::to_string(e.enabled) +
         std::to_string(e.isStatic) + std::to_string(e.aliasOnly);
}

std::vector<std::string> ShownTable(VisaConfigStore* store) {
  std::vector<std::string> shown;
  for (const VisaConfigRsrcEntry& e : Table(store)) shown.push_back(Shown(e));
  return shown;
}

// An entry takes the alias of the first record of its exact name; a record no entry took
// is an alias-only entry of its own, after the sections' entries, in record order.
TEST_F(VisaConfigStoreTest, AliasRecordsJoinTheEntriesOfTheirExactName) {
  // The three digits are enabled, static and alias-only. In the second case 100 and 010 come from
  // the sections: the GPIB entry is enabled and its missing Static reads as 0, while the TCP/IP
  // entry is disabled and its missing Static reads as 1. A record is used up only by a name that
  // matches exactly, so it can serve two entries and then no longer stands alone.
  const struct {
    const char* what;
    const char* file;
    std::vector<std::string> shown;
  } cases[] = {
      {"two records of one name: the first joins the entry, the second stands alone",
       "[GPIB-RSRC-ALIAS]\nNumOfResources=1\nName0=\"GPIB0::1::INSTR\"\nEnabled0=1\n"
       "[ALIASES]\nNumAliases=2\nAlias0=\"'first','GPIB0::1::INSTR'\"\n"
       "Alias1=\"'second','GPIB0::1::INSTR'\"\n",
       {"GPIB0::1::INSTR 'first' 100", "GPIB0::1::INSTR 'second' 101"}},
      {"one name in two sections: both entries take the one record",
       "[GPIB-RSRC-ALIAS]\nNumOfResources=1\nName0=\"X::1\"\nEnabled0=1\n"
       "[TCPIP-RSRCS]\nNumOfResources=1\nName0=\"X::1\"\nEnabled0=0\n"
       "[ALIASES]\nNumAliases=1\nAlias0=\"'x','X::1'\"\n",
       {"X::1 'x' 100", "X::1 'x' 010"}},
      {"a name in other letter case is another name",
       "[GPIB-RSRC-ALIAS]\nNumOfResources=1\nName0=\"GPIB0::1::INSTR\"\nEnabled0=1\n"
       "[ALIASES]\nNumAliases=1\nAlias0=\"'low','gpib0::1::instr'\"\n",
       {"GPIB0::1::INSTR '' 100", "gpib0::1::instr 'low' 101"}},
      {"records before and after the entry's own keep their order",
       "[ALIASES]\nNumAliases=3\nAlias0=\"'a','U::1'\"\nAlias1=\"'g','GPIB0::2::INSTR'\"\n"
       "Alias2=\"'b','U::2'\"\n"
       "[GPIB-RSRC-ALIAS]\nNumOfResources=1\nName0=\"GPIB0::2::INSTR\"\nEnabled0=1\n",
       {"GPIB0::2::INSTR 'g' 100", "U::1 'a' 101", "U::2 'b' 101"}},
      {"an escaped record reads as its text",
       "[ALIASES]\nNumAliases=1\nAlias0=\"'e\\x41','U::\\x31'\"\n", {"U::1 'eA' 101"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(path_, c.file);
    Store store = Open(path_);
    EXPECT_EQ(ShownTable(store.get()), c.shown);
  }
}

// A table read after a discard reuses the storage of the one before: what it shows is the
// new file's, whether the table grew or shrank.
TEST_F(VisaConfigStoreTest, ATableReadAgainShowsTheFileAsItIsNowWhateverItsSize) {
  const auto file = [](size_t aliases, const char* prefix) {
    std::string text = "[ALIASES]\nNumAliases=" + std::to_string(aliases) + "\n";
    for (size_t i = 0; i < aliases; ++i) {
      text += "Alias" + std::to_string(i) + "=\"'" + prefix + std::to_string(i) + "','U::" +
              std::to_string(i) + "'\"\n";
    }
    return text;
  };
  Store store = Open(path_);
  // The sizes cover an equal table, a slightly smaller one, a much smaller one, growth beyond the
  // first size, none at all, and a few after none. The size is part of each alias, so an entry
  // left over from the 300 run reads s300-4 where s290-4 is expected.
  for (const size_t size : {300u, 300u, 290u, 7u, 1000u, 0u, 5u}) {
    SCOPED_TRACE(size);
    const std::string prefix = "s" + std::to_string(size) + "-";
    WriteFile(path_, file(size, prefix.c_str()));
    // Dropping the document first makes the refresh read the file whatever its stamp says.
    VisaConfigDiscard(store.get());
    ASSERT_EQ(VisaConfigRefresh(store.get()), VISACFG_OK);
    VisaConfigRsrcTable table{0, nullptr};
    // The result is not checked, because size 0 gives the empty-table code; the count below is
    // compared for every size.
    VisaConfigGet(store.get(), VISACFG_RSRC_TABLE, &table);
    ASSERT_EQ(table.count, size);
    for (uint32_t i = 0; i < table.count; ++i) {
      ASSERT_EQ(std::string(table.entries[i].alias), prefix + std::to_string(i));
      ASSERT_EQ(std::string(table.entries[i].name), "U::" + std::to_string(i));
      // An alias-only entry has no serial settings, so this field has to be empty even where the
      // storage was used before.
      ASSERT_EQ(table.entries[i].serial.systemName[0], '\0');
    }
  }
}

// NumAliases and NumOfResources come from the file, whatever another program put there. An
// addition must keep every entry the table showed and show the new one after them; at
// 4294967295 the count used to wrap to 0, hiding every alias and resource. The same through
// a rewrite of the whole table, and after a save and a reload.
TEST_F(VisaConfigStoreTest, AnyCountInTheFileKeepsEveryShownEntryThroughAnAddOrARewrite) {
  // The same count is used for resources and aliases, while the keys always go from 0 to 2, so the
  // count can be too small, exact or far too large.
  const auto file = [](const std::string& count) {
    return "[GPIB-RSRC-ALIAS]\nNumOfResources=" + count +
           "\nName0=\"GPIB0::1::INSTR\"\nEnabled0=1\nStatic0=0\n"
           "Name1=\"GPIB0::2::INSTR\"\nEnabled1=0\nStatic1=1\n"
           "Name2=\"GPIB0::3::INSTR\"\nEnabled2=1\nStatic2=1\n"
           "[ALIASES]\nNumAliases=" + count + "\nAlias0=\"'a1','GPIB0::1::INSTR'\"\n"
           "Alias1=\"'u','USB0::0x1::0x2::S::INSTR'\"\nAlias2=\"'a3','GPIB0::3::INSTR'\"\n";
  };
  // Count 2 shows two resources plus 'u', whose USB name no section holds, which makes 3; 'a1'
  // joins the first resource. Count 3 adds the third resource, joined with 'a3', and makes 4.
  // Larger counts find no further keys and stay at 4.
  const struct {
    const char* count;
    size_t shown;  // entries the table shows before any change
  } cases[] = {
      {"0", 0},          {"2", 3},          {"3", 4},
      {"1000", 4},       {"4294967294", 4}, {"4294967295", 4},
  };
  const VisaConfigRsrcEntry added = Entry("GPIB0::9::INSTR", "new", 1, 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("count ") + c.count);
    WriteFile(path_, file(c.count));
    std::vector<std::string> before;
    std::vector<std::string> expected;
    {
      Store store = Open(path_);
      before = ShownTable(store.get());
      ASSERT_EQ(before.size(), c.shown);
      // Resource entries, the new one after them, then the alias-only entries.
      for (const std::string& e : before) {
        // The last character of the shown text is the alias-only digit, so this picks the entries
        // that come from a resource section.
        if (e.back() == '0') expected.push_back(e);
      }
      expected.push_back(Shown(added));
      for (const std::string& e : before) {
        if (e.back() == '1') expected.push_back(e);
      }
      VisaConfigRsrcEntry e = added;
      ASSERT_EQ(VisaConfigSet(store.get(), VISACFG_ADD_RSRC, &e), VISACFG_OK);
      // With count 2 the addition takes index 2, where the file has GPIB0::3::INSTR and 'a3'
      // outside the count. The new entry replaces them, so the raised count does not bring entries
      // into view that were hidden before.
      EXPECT_EQ(ShownTable(store.get()), expected);
      ASSERT_EQ(VisaConfigSave(store.get(), 1), VISACFG_OK);
    }
    {
      Store reread = Open(path_);
      EXPECT_EQ(ShownTable(reread.get()), expected) << ReadFile(path_);
      // A second addition goes on from the count the first one left.
      VisaConfigRsrcEntry more = Entry("GPIB0::10::INSTR", "more", 1, 0);
      ASSERT_EQ(VisaConfigSet(reread.get(), VISACFG_ADD_RSRC, &more), VISACFG_OK);
      EXPECT_EQ(ShownTable(reread.get()).size(), expected.size() + 1);
    }

    // The first half saved its additions, so the rewrite starts again from the original file.
    WriteFile(path_, file(c.count));
    {
      Store store = Open(path_);
      std::vector<VisaConfigRsrcEntry> t = Table(store.get());
      // The new entry is last in the table, after the alias-only one, yet the expected order is
      // the same as for an addition. Alias-only entries are written to ALIASES alone and come back
      // after the resources.
      t.push_back(added);
      VisaConfigRsrcTable table{static_cast<uint32_t>(t.size()), t.data()};
      ASSERT_EQ(VisaConfigSet(store.get(), VISACFG_RSRC_TABLE, &table), VISACFG_OK);
      ASSERT_EQ(VisaConfigSave(store.get(), 1), VISACFG_OK);
    }
    Store rewritten = Open(path_);
    EXPECT_EQ(ShownTable(rewritten.get()), expected) << ReadFile(path_);
  }
}

// An addition takes the index the count gives and raises the count by one; the keys already
// there keep their numbers, gaps below the count included, up to the last count that can be
// raised. Entries nobody touched must not be renamed.
TEST_F(VisaConfigStoreTest, AnAdditionTakesTheIndexTheCountGivesAndRenamesNoOtherEntry) {
  // In the first case the counts 9 and 4 put the new keys at Name9 and Alias4, and the free
  // numbers below stay free. 4294967294 can still be raised to 4294967295, the largest 32-bit
  // value. At 4294967295 another step would give 0, so Name3 and Name5 become Name0 and Name1, the
  // new entry is Name2 and the count is 3.
  const struct {
    const char* what;
    const char* section;  // GPIB-RSRC-ALIAS and ALIASES as the file has them
    const char* written;  // as the addition of GPIB0::9::INSTR with alias "new" leaves them
  } cases[] = {
      {"gaps below the count",
       "[GPIB-RSRC-ALIAS]\nNumOfResources=9\nName0=\"GPIB0::1::INSTR\"\nName5=\"GPIB0::5::INSTR\"\n"
       "[ALIASES]\nNumAliases=4\nAlias2=\"'five','GPIB0::5::INSTR'\"\n",
       "[GPIB-RSRC-ALIAS]\nNumOfResources=10\nName0=\"GPIB0::1::INSTR\"\nName5=\"GPIB0::5::INSTR\"\n"
       "Name9=\"GPIB0::9::INSTR\"\nEnabled9=1\nStatic9=0\n\n"
       "[ALIASES]\nNumAliases=5\nAlias2=\"'five','GPIB0::5::INSTR'\"\nAlias4=\"'new','GPIB0::9::INSTR'\"\n\n"},
      {"a count as large as the keys",
       "[GPIB-RSRC-ALIAS]\nNumOfResources=2\nName0=\"GPIB0::1::INSTR\"\nName1=\"GPIB0::2::INSTR\"\n",
       "[GPIB-RSRC-ALIAS]\nNumOfResources=3\nName0=\"GPIB0::1::INSTR\"\nName1=\"GPIB0::2::INSTR\"\n"
       "Name2=\"GPIB0::9::INSTR\"\nEnabled2=1\nStatic2=0\n\n"
       "[ALIASES]\nAlias0=\"'new','GPIB0::9::INSTR'\"\nNumAliases=1\n\n"},
      {"a count far beyond the keys",
       "[GPIB-RSRC-ALIAS]\nNumOfResources=1000\nName3=\"GPIB0::3::INSTR\"\n",
       "[GPIB-RSRC-ALIAS]\nNumOfResources=1001\nName3=\"GPIB0::3::INSTR\"\n"
       "Name1000=\"GPIB0::9::INSTR\"\nEnabled1000=1\nStatic1000=0\n\n"
       "[ALIASES]\nAlias0=\"'new','GPIB0::9::INSTR'\"\nNumAliases=1\n\n"},
      {"the last count that can be raised",
       "[GPIB-RSRC-ALIAS]\nNumOfResources=4294967294\nName3=\"GPIB0::3::INSTR\"\n"
       "[ALIASES]\nNumAliases=4294967294\nAlias1=\"'three','GPIB0::3::INSTR'\"\n",
       "[GPIB-RSRC-ALIAS]\nNumOfResources=4294967295\nName3=\"GPIB0::3::INSTR\"\n"
       "Name4294967294=\"GPIB0::9::INSTR\"\nEnabled4294967294=1\nStatic4294967294=0\n\n"
       "[ALIASES]\nNumAliases=4294967295\nAlias1=\"'three','GPIB0::3::INSTR'\"\n"
       "Alias4294967294=\"'new','GPIB0::9::INSTR'\"\n\n"},
      {"a count that would wrap",
       "[GPIB-RSRC-ALIAS]\nNumOfResources=4294967295\nName3=\"GPIB0::3::INSTR\"\nName5=\"GPIB0::5::INSTR\"\n",
       "[GPIB-RSRC-ALIAS]\nNumOfResources=3\nName0=\"GPIB0::3::INSTR\"\nName1=\"GPIB0::5::INSTR\"\n"
       "Name2=\"GPIB0::9::INSTR\"\nEnabled2=1\nStatic2=0\n\n"
       "[ALIASES]\nAlias0=\"'new','GPIB0::9::INSTR'\"\nNumAliases=1\n\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(path_, c.section);
    Store store = Open(path_);
    VisaConfigRsrcEntry e = Entry("GPIB0::9::INSTR", "new", 1, 0);
    ASSERT_EQ(VisaConfigSet(store.get(), VISACFG_ADD_RSRC, &e), VISACFG_OK);
    ASSERT_EQ(VisaConfigSave(store.get(), 1), VISACFG_OK);
    // The whole text is compared, so a renamed or moved key fails even where a table read would
    // look the same.
    EXPECT_EQ(ReadFile(path_), c.written);
  }
}

// A count that would wrap is replaced, on the next addition, by a numbering from 0 in the
// entries' order; every key of an entry moves with it (serial settings, the system name),
// keys of an index without a Name are dropped rather than joined to a moved entry, and keys
// numbered past the old count are left as they were.
TEST_F(VisaConfigStoreTest, AnAdditionThatWouldWrapTheCountRenumbersTheSection) {
  // Enabled0 and BaudRate0=300 have no Name0. Since Name3 moves to index 0, keeping them would
  // give ASRL3 a second, conflicting rate beside its own 9600. Name4294967295 lies at the count
  // itself, outside the range that is read.
  WriteFile(path_,
            "[ASRL-RSRC-ALIAS]\nNumOfResources=4294967295\n"
            "Enabled0=1\nBaudRate0=300\n"
            "Name3=\"ASRL3::INSTR\"\nEnabled3=1\nStatic3=0\nSystemName3=\"/dev/ttyS3\"\n"
            "BaudRate3=9600\nDataBits3=8\nParity3=1\nStopBits3=10\nFlowCtrl3=2\n"
            "Name7=\"ASRL7::INSTR\"\nEnabled7=0\nBaudRate7=19200\n"
            "Name4294967295=\"ASRL9::INSTR\"\n"
            "[ALIASES]\nNumAliases=4294967295\nAlias5=\"'seven','ASRL7::INSTR'\"\n"
            "Alias9=\"not a record\"\nAlias2=\"'three','ASRL3::INSTR'\"\n");
  Store store = Open(path_);
  // Only ASRL3 and ASRL7 are shown; ASRL9 is past the last index the count allows, and the
  // settings at index 0 belong to no name.
  ASSERT_EQ(Table(store.get()).size(), 2u);
  VisaConfigRsrcEntry e = Entry("ASRL1::INSTR", "one", 1, 0);
  e.serial.baudRate = 115200;
  std::strcpy(e.serial.systemName, "/dev/ttyS1");
  ASSERT_EQ(VisaConfigSet(store.get(), VISACFG_ADD_RSRC, &e), VISACFG_OK);
  ASSERT_EQ(VisaConfigSave(store.get(), 1), VISACFG_OK);
  // Names 3 and 7 become 0 and 1, and the new entry gets 2. Aliases 2, 5 and 9 become 0, 1 and 2,
  // the unreadable record included, and the new one gets 3. Only the numbers change: lines keep
  // their place in the file, which is why Alias1 stands before Alias0. The new entry writes all
  // its serial keys, 0 for those not set.
  EXPECT_EQ(ReadFile(path_),
            "[ASRL-RSRC-ALIAS]\nNumOfResources=3\n"
            "Name0=\"ASRL3::INSTR\"\nEnabled0=1\nStatic0=0\nSystemName0=\"/dev/ttyS3\"\n"
            "BaudRate0=9600\nDataBits0=8\nParity0=1\nStopBits0=10\nFlowCtrl0=2\n"
            "Name1=\"ASRL7::INSTR\"\nEnabled1=0\nBaudRate1=19200\n"
            "Name4294967295=\"ASRL9::INSTR\"\n"
            "Name2=\"ASRL1::INSTR\"\nEnabled2=1\nStatic2=0\nSystemName2=\"/dev/ttyS1\"\n"
            "BaudRate2=115200\nDataBits2=0\nParity2=0\nStopBits2=0\nFlowCtrl2=0\n\n"
            "[ALIASES]\nNumAliases=4\nAlias1=\"'seven','ASRL7::INSTR'\"\n"
            "Alias2=\"not a record\"\nAlias0=\"'three','ASRL3::INSTR'\"\n"
            "Alias3=\"'one','ASRL1::INSTR'\"\n\n");
  // Reading the result again shows that each alias still meets its resource after both sections
  // were renumbered, and that ASRL9 stays hidden behind the new count of 3.
  Store reread = Open(path_);
  EXPECT_EQ(ShownTable(reread.get()),
            (std::vector<std::string>{"ASRL3::INSTR 'three' 100", "ASRL7::INSTR 'seven' 000",
                                      "ASRL1::INSTR 'one' 100"}));
}

// A rewrite of the table keeps the two TCP/IP settings and writes both back ahead of the
// count, 0 for one the file did not have, also when no TCP/IP resource is left.
TEST_F(VisaConfigStoreTest, RewritingTheTableWritesBothSynchronizeSettingsBack) {
  const struct {
    const char* what;
    const char* tcpip;  // TCPIP-RSRCS as the file has it
    const char* written;
  } cases[] = {
      {"both present", "SynchronizeAllVxi11=7\nSynchronizeAllSocket=1\n",
       "SynchronizeAllSocket=1\nSynchronizeAllVxi11=7\n"},
      {"one present", "SynchronizeAllVxi11=3\n", "SynchronizeAllSocket=0\nSynchronizeAllVxi11=3\n"},
      {"neither present", "", "SynchronizeAllSocket=0\nSynchronizeAllVxi11=0\n"},
      {"not a number", "SynchronizeAllSocket=yes\n",
       "SynchronizeAllSocket=0\nSynchronizeAllVxi11=0\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The second pass removes the only resource, so the settings have to be written back for their
    // own sake and not as a side effect of writing entries.
    for (bool keepResource : {true, false}) {
      WriteFile(path_, std::string("[TCPIP-RSRCS]\n") + c.tcpip +
                           "NumOfResources=1\nName0=\"TCPIP0::h::INSTR\"\nEnabled0=1\n");
      {
        Store store = Open(path_);
        std::vector<VisaConfigRsrcEntry> t = Table(store.get());
        if (!keepResource) t.clear();
        VisaConfigRsrcTable table{static_cast<uint32_t>(t.size()), t.data()};
        ASSERT_EQ(VisaConfigSet(store.get(), VISACFG_RSRC_TABLE, &table), VISACFG_OK);
        ASSERT_EQ(VisaConfigSave(store.get(), 1), VISACFG_OK);
      }
      // The input has no Static key; the table shows the TCP/IP default 1 for it, and the rewrite
      // puts that value into the file.
      const std::string resources =
          keepResource ? "NumOfResources=1\nName0=\"TCPIP0::h::INSTR\"\nEnabled0=1\nStatic0=1\n"
                       : "NumOfResources=0\n";
      // The number 7 comes back as 7, not reduced to 0 or 1, while the text "yes" becomes 0.
      // ALIASES appears with count 0 although the file never had that section, as a table rewrite
      // covers it too.
      EXPECT_EQ(ReadFile(path_), std::string("[TCPIP-RSRCS]\n") + c.written + resources +
                                     "\n[ALIASES]\nNumAliases=0\n\n");
      Store reread = Open(path_);
      // Get leaves the output alone when a key is missing, so the value 99 surviving would mean
      // that the setting was not written.
      uint32_t value = 99;
      EXPECT_EQ(VisaConfigGet(reread.get(), VISACFG_SYNC_ALL_SOCKET, &value), VISACFG_OK);
      EXPECT_NE(value, 99u);
    }
  }
}

}  // namespace
