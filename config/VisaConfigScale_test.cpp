// Large files and foreign readers: the store's work per key stays bounded as the file
// grows, and what it saves reads the same in an independent INI reader.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "config/VisaConfigStore.h"
#include "config/ini/ProfileTestSupport.h"
#include "config/ini/internal/ProfileModel.h"
#include "config/internal/VisaConfigStoreImpl.h"
#include "foundation/testing/TempDir.h"

namespace {

using zu::testing::ReadFile;
using zu::testing::WriteFile;

// Closing passes save = 0, so changes not yet saved are dropped with the store. A test that wants
// them in the file has to call VisaConfigSave first.
struct StoreCloser {
  void operator()(VisaConfigStore* store) const { VisaConfigClose(store, 0, 1); }
};
using Store = std::unique_ptr<VisaConfigStore, StoreCloser>;

// The last argument 0 asks for no defaults: a missing file opens as an empty document with nothing
// unsaved. The third test starts from such a path.
Store Open(const std::string& path) {
  VisaConfigStore* store = nullptr;
  EXPECT_EQ(VisaConfigOpen(path.c_str(), &store, 0), VISACFG_OK);
  return Store(store);
}

// A file of `entries` TCPIP resources, each with an alias: four keys per entry.
std::string BigFile(uint32_t entries) {
  std::string text = "[TCPIP-RSRCS]\nNumOfResources=" + std::to_string(entries) + "\n";
  std::string aliases = "[ALIASES]\n";
  for (uint32_t i = 0; i < entries; ++i) {
    std::string n = std::to_string(i);
    std::string name = "TCPIP0::10." + std::to_string(i / 65536) + "." +
                       std::to_string((i / 256) % 256) + "." + std::to_string(i % 256) +
                       "::inst0::INSTR";
    text += "Name" + n + "=\"" + name + "\"\nEnabled" + n + "=1\nStatic" + n + "=1\n";
    aliases += "Alias" + n + "=\"'a" + n + "','" + name + "'\"\n";
  }
  aliases += "NumAliases=" + std::to_string(entries) + "\n";
  return text + aliases;
}

struct Work {
  // The scaling keeps three decimals in an integer: 12.5 lookups per entry are stored as 12500.
  uint64_t lookupsPerEntry;  // reading and rewriting the table, scaled by 1000
  uint32_t count;
};

// `entries` must not be 0, because the result is divided by it.
Work Measure(const zu::testing::TempDir& dir, uint32_t entries) {
  std::string path = dir.File("big" + std::to_string(entries) + ".ini");
  WriteFile(path, BigFile(entries));
  Store store = Open(path);
  // Leaves out whatever opening the file has counted.
  store->doc->lookups = 0;
  VisaConfigRsrcTable table{};
  EXPECT_EQ(VisaConfigGet(store.get(), VISACFG_RSRC_TABLE, &table), VISACFG_OK);
  // Setting the table just read marks the store dirty. Without it the save below would return
  // VISACFG_NOTHING_TO_DO and write nothing.
  EXPECT_EQ(VisaConfigSet(store.get(), VISACFG_RSRC_TABLE, &table), VISACFG_OK);
  // Taken before the save, so that only the get and the set are measured.
  uint64_t lookups = store->doc->lookups;
  EXPECT_EQ(VisaConfigSave(store.get(), 1), VISACFG_OK);
  // The rewritten file reads back the same.
  Store back = Open(path);
  VisaConfigRsrcTable again{};
  EXPECT_EQ(VisaConfigGet(back.get(), VISACFG_RSRC_TABLE, &again), VISACFG_OK);
  EXPECT_EQ(again.count, entries);
  // EXPECT_EQ does not stop the function, so a wrong count must not lead to indexing past the
  // table.
  if (again.count == entries && entries > 0) {
    EXPECT_STREQ(again.entries[entries - 1].name, table.entries[entries - 1].name);
    EXPECT_STREQ(again.entries[entries - 1].alias, table.entries[entries - 1].alias);
    EXPECT_EQ(again.entries[0].aliasOnly, 0u);
  }
  return Work{lookups * 1000 / entries, again.count};
}

// 100,000 keys: the name lookups per entry do not grow with the file (a scan per key
// would make them grow tenfold here).
TEST(VisaConfigScaleTest, LookupsPerKeyStayConstantUpToOneHundredThousandKeys) {
  zu::testing::TempDir dir;
  Work small = Measure(dir, 2500);
  Work large = Measure(dir, 25000);
  ASSERT_EQ(large.count, 25000u);
  // Allows 5 percent of drift: 12000 for the small file permits 12600 for the large one, while a
  // scan per key would come to about 120000.
  EXPECT_LE(large.lookupsPerEntry, small.lookupsPerEntry + small.lookupsPerEntry / 20);
  EXPECT_LT(large.lookupsPerEntry, 40u * 1000u);  // a few dozen lookups per entry at most
}

// Counts in the file that exceed its keys cost nothing.
TEST(VisaConfigScaleTest, HugeCountsDoNotCostTime) {
  zu::testing::TempDir dir;
  std::string path = dir.File("bogus.ini");
  // Each count is far above the keys present, and the one resource sits at the last index its
  // count allows. A loop up to the counts would take billions of lookups.
  WriteFile(path,
            "[TCPIP-RSRCS]\nNumOfResources=4294967295\nName4294967294=\"TCPIP0::h::INSTR\"\n"
            "[REMOTE-CONFIG]\nNumServers=4000000000\nServer3=\"s\"\n"
            "[ALIASES]\nNumAliases=4294967295\n");
  Store store = Open(path);
  store->doc->lookups = 0;
  VisaConfigRsrcTable table{};
  ASSERT_EQ(VisaConfigGet(store.get(), VISACFG_RSRC_TABLE, &table), VISACFG_OK);
  ASSERT_EQ(table.count, 1u);
  EXPECT_STREQ(table.entries[0].name, "TCPIP0::h::INSTR");
  VisaConfigServerList servers{};
  ASSERT_EQ(VisaConfigGet(store.get(), VISACFG_SERVERS, &servers), VISACFG_OK);
  ASSERT_EQ(servers.count, 1u);
  // The bound covers both gets together, as the counter is not reset between them.
  EXPECT_LT(store->doc->lookups, 100u);
}

// Python's configparser stands in for another program reading the file.
TEST(VisaConfigScaleTest, SavedFileReadsTheSameInAnIndependentReader) {
  if (std::system("python3 -c 'import configparser' >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "python3 with configparser not available";
  }
  zu::testing::TempDir dir;
  std::string path = dir.File("visaconf.ini");
  {
    // The scope closes the store before the other reader starts.
    Store store = Open(path);
    ASSERT_EQ(VisaConfigWriteDefaults(store.get()), VISACFG_OK);
    VisaConfigRsrcEntry e;
    std::memset(&e, 0, sizeof e);
    std::strcpy(e.name, "ASRL2::INSTR");
    std::strcpy(e.alias, "port2");
    // The value holds backslashes, double quotes and a real tab, which the file has to carry in
    // escaped form.
    std::strcpy(e.serial.systemName, "C:\\dev\\tty \"S1\"\tx");
    e.serial.baudRate = 9600;
    e.serial.stopBits = 10;
    ASSERT_EQ(VisaConfigSet(store.get(), VISACFG_ADD_RSRC, &e), VISACFG_OK);
    std::strcpy(e.name, "TCPIP0::192.168.0.2::5025::SOCKET");
    std::strcpy(e.alias, "");
    ASSERT_EQ(VisaConfigSet(store.get(), VISACFG_ADD_RSRC, &e), VISACFG_OK);
    // Many INI readers take ; and # as the start of a comment, so a value containing both shows
    // whether it survives whole.
    VisaConfigServer server{1, "remote;host #1", 3537};
    VisaConfigServerList servers{1, &server};
    ASSERT_EQ(VisaConfigSet(store.get(), VISACFG_SERVERS, &servers), VISACFG_OK);
    ASSERT_EQ(VisaConfigSave(store.get(), 1), VISACFG_OK);
  }
  std::string script = dir.File("dump.py");
  // strict makes a duplicate section or key an error, which fails the exit status check below. The
  // other settings keep key case, percent signs and every byte unchanged, and one outer pair of
  // quotes is stripped.
  WriteFile(script,
            "import configparser, sys\n"
            "p = configparser.RawConfigParser(strict=True, interpolation=None)\n"
            "p.optionxform = str\n"
            "p.read(sys.argv[1], encoding='latin-1')\n"
            "for s in p.sections():\n"
            "    sys.stdout.write('[' + s + ']\\n')\n"
            "    for k, v in p.items(s):\n"
            "        if len(v) >= 2 and v[0] == '\"' and v[-1] == '\"': v = v[1:-1]\n"
            "        sys.stdout.write(k + '=' + v + '\\n')\n");
  std::string out = dir.File("dump.txt");
  std::string command = "python3 " + script + " " + path + " > " + out;
  ASSERT_EQ(std::system(command.c_str()), 0);

  testsupport::Document doc = testsupport::NewDocument();
  // Matches the store's own documents and the script, which both keep key case.
  ProfileSetCaseSensitive(doc.get(), 1);
  ASSERT_EQ(ProfileLoad(doc.get(), path.c_str()), PROFILE_OK);
  EXPECT_EQ(ReadFile(out), testsupport::Dump(doc.get()));
  // Equal dumps alone would not prove the escaping, so this pins the text: doubled backslashes, \"
  // for each quote, and a backslash with a t for the tab.
  EXPECT_NE(ReadFile(out).find("SystemName0=C:\\\\dev\\\\tty \\\"S1\\\"\\tx\n"), std::string::npos);
}

}  // namespace
