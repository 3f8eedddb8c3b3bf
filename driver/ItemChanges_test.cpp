/*
 * Changes aliases, configured resources and serial settings through the driver on a simulated
 * system, and checks the return codes, the driver's own answers, the configuration file and the
 * notices sent. The fixture starts from three configured resources with notices on, while the
 * table tests for suffixes and TCPIP renames build a new system and driver for each row. The save
 * tests swap in failing system calls and note the attempts in a shared list, which they clear
 * first. The serial test uses a pseudo-terminal as the port and reads its speed back.
 */
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <ctime>
#include <mutex>

#include <gtest/gtest.h>

#include "driver/DriverTestSupport.h"
#include "driver/PropertyTags.h"
#include "foundation/os/SystemCalls.h"

namespace zu::driver {
namespace {

using namespace zu::driver::testing;

// Three configured resources: a GPIB one with alias bench, a TCPIP one, a serial port.
const char kBenchConfig[] =
    "[GPIB-RSRC-ALIAS]\n"
    "NumOfResources=1\n"
    "Name0=\"GPIB0::3::INSTR\"\n"
    "Enabled0=1\n"
    "Static0=0\n"
    "\n"
    "[TCPIP-RSRCS]\n"
    "NumOfResources=1\n"
    "Name0=\"TCPIP0::10.0.0.5::INSTR\"\n"
    "Enabled0=1\n"
    "Static0=1\n"
    "\n"
    "[ASRL-RSRC-ALIAS]\n"
    "NumOfResources=1\n"
    "Name0=\"ASRL4::INSTR\"\n"
    "Enabled0=1\n"
    "Static0=0\n"
    "SystemName0=\"devsrv.lab\"\n"
    "BaudRate0=9600\n"
    "DataBits0=8\n"
    "Parity0=0\n"
    "StopBits0=10\n"
    "FlowCtrl0=0\n"
    "\n"
    "[ALIASES]\n"
    "NumAliases=1\n"
    "Alias0=\"'bench','GPIB0::3::INSTR'\"\n";

class ItemChangesTest : public ::testing::Test {
 protected:
  // The texts are in place before the driver is made on them. The library is told of the GPIB
  // resource alone; the TCPIP and serial entries are known from the configuration file. Notices
  // are on, so tests can count them.
  ItemChangesTest() {
    system_.Describe("interfaces: [GPIB0]\nresources:\n  GPIB0::3::INSTR: {}\n");
    system_.Configure(kBenchConfig);
    driver_ = MakeDriver(&sink_);
    driver_->EnableChangeNotification();
  }

  // Starts taken at -1, a value the driver never writes, so an output left unset shows. A null
  // name from the driver becomes an empty text, and the caller's outputs are filled even when the
  // call fails.
  HRESULT SetAlias(const std::string& name, const std::string& alias, uint32_t flags,
                   int32_t* takenOver = nullptr, std::string* other = nullptr) {
    int32_t taken = -1;
    CzuBStr otherName;
    const HRESULT result = driver_->SetItemAlias(zu::dsc::Widen(name).c_str(),
                                                 zu::dsc::Widen(alias).c_str(), flags, &taken,
                                                 &otherName);
    if (takenOver != nullptr) *takenOver = taken;
    if (other != nullptr) *other = otherName.IsNull() ? "" : zu::dsc::Narrow(otherName.get());
    return result;
  }
  std::string Alias(const std::string& name) {
    return zu::dsc::Narrow(driver_->GetItemAlias(zu::dsc::Widen(name).c_str()));
  }
  IniSections File() const { return ParseIni(system_.ConfigText()); }

  // The order of these members matters: the driver comes last, so it is destroyed first, while the
  // sink and the system it was made on still exist.
  SimulatedSystem system_;
  RecordingSink sink_;
  std::unique_ptr<CVisaSysExpertDriver> driver_;
};

// The flag value 1 allows the take-over. SetItemAliasLocked finds the GPIB entry as holder, gives
// it the first free suffix, bench-1, and writes bench to the TCPIP entry, all in one commit.
TEST_F(ItemChangesTest, TakingOverAnAliasRenamesItsHolder) {
  int32_t takenOver = 0;
  std::string other;
  EXPECT_EQ(SetAlias("TCPIP0::10.0.0.5::INSTR", "bench", 1, &takenOver, &other), S_OK);
  EXPECT_EQ(takenOver, 1);
  EXPECT_EQ(other, "GPIB0::3::INSTR");
  EXPECT_EQ(Alias("TCPIP0::10.0.0.5::INSTR"), "bench");
  EXPECT_EQ(Alias("GPIB0::3::INSTR"), "bench-1");
  const IniSections file = File();
  EXPECT_EQ(file.at("ALIASES").at("NumAliases"), "2");
  std::set<std::string> records;
  for (const auto& key : file.at("ALIASES")) {
    if (key.first != "NumAliases") records.insert(key.second);
  }
  EXPECT_EQ(records, (std::set<std::string>{"'bench','TCPIP0::10.0.0.5::INSTR'",
                                            "'bench-1','GPIB0::3::INSTR'"}));

  // bench-1 is taken now, so the next holder becomes bench-2.
  EXPECT_EQ(SetAlias("ASRL4::INSTR", "BENCH", 1, &takenOver, &other), S_OK);
  EXPECT_EQ(other, "TCPIP0::10.0.0.5::INSTR");
  EXPECT_EQ(Alias("ASRL4::INSTR"), "BENCH");
  // Aliases are looked up regardless of letter case, so BENCH finds the holder of bench, and the
  // candidate BENCH-1 counts as taken by bench-1.
  EXPECT_EQ(Alias("TCPIP0::10.0.0.5::INSTR"), "BENCH-2") << "made from the alias as asked";
  EXPECT_EQ(Alias("GPIB0::3::INSTR"), "bench-1");
}

TEST_F(ItemChangesTest, WithoutTheTakeOverFlagNothingIsWritten) {
  const std::string before = system_.ConfigText();
  int32_t takenOver = 0;
  std::string other = "untouched";
  // The lookup matches bench although Bench is asked for. takenOver is set before the flag is
  // tested, so the refusal still reports 1, but it returns before the holder's name is handed out,
  // hence the empty text.
  EXPECT_EQ(SetAlias("TCPIP0::10.0.0.5::INSTR", "Bench", 0, &takenOver, &other),
            VQ_E_ALREADY_IN_USE);
  EXPECT_EQ(takenOver, 1);
  EXPECT_EQ(other, "");
  EXPECT_EQ(system_.ConfigText(), before);
  EXPECT_EQ(Alias("GPIB0::3::INSTR"), "bench");
  EXPECT_EQ(Alias("TCPIP0::10.0.0.5::INSTR"), "");
}

TEST_F(ItemChangesTest, OwnAliasInOtherCaseAndRemovingAMissingAlias) {
  struct stat before;
  ASSERT_EQ(::stat(system_.configPath().c_str(), &before), 0);
  const std::string original = system_.ConfigText();
  EXPECT_EQ(SetAlias("GPIB0::3::INSTR", "bench", 0), S_OK);
  EXPECT_EQ(SetAlias("TCPIP0::10.0.0.5::INSTR", "", 0), S_OK) << "it has none";
  EXPECT_EQ(SetAlias("GPIB0::9::INSTR", "", 0), S_OK) << "no entry at all";
  struct stat after;
  ASSERT_EQ(::stat(system_.configPath().c_str(), &after), 0);
  EXPECT_EQ(system_.ConfigText(), original);
  // A save puts a new file in place by rename, so even one with the same text would change the
  // inode number; comparing the text alone would miss it.
  EXPECT_EQ(after.st_ino, before.st_ino) << "the file was not rewritten";

  // The holder found is the entry itself, so no take-over flag is needed; the exact comparison
  // differs, so the new spelling is saved.
  EXPECT_EQ(SetAlias("bench", "Bench", 0), S_OK) << "by its alias, in another letter case";
  EXPECT_EQ(Alias("GPIB0::3::INSTR"), "Bench");
  EXPECT_EQ(File().at("ALIASES").at("Alias0"), "'Bench','GPIB0::3::INSTR'");

  EXPECT_EQ(SetAlias("GPIB0::3::INSTR", "", 0), S_OK);
  EXPECT_EQ(Alias("GPIB0::3::INSTR"), "");
  EXPECT_EQ(File().at("ALIASES").at("NumAliases"), "0");
  EXPECT_EQ(File().at("GPIB-RSRC-ALIAS").at("Name0"), "GPIB0::3::INSTR") << "the entry stays";
}

TEST_F(ItemChangesTest, AnAliasForAnUnlistedResourceBecomesAnAliasOnlyEntry) {
  // With no entry to change, the driver adds one marked alias-only; the loop below checks that no
  // other section mentions it.
  EXPECT_EQ(SetAlias("USB0::0x1234::0x0001::S1::0::INSTR", "probe", 0), S_OK);
  const IniSections file = File();
  EXPECT_EQ(file.at("ALIASES").at("NumAliases"), "2");
  EXPECT_EQ(file.at("ALIASES").at("Alias1"), "'probe','USB0::0x1234::0x0001::S1::0::INSTR'");
  for (const auto& section : file) {
    for (const auto& key : section.second) {
      if (section.first != "ALIASES") {
        EXPECT_EQ(key.second.find("USB0"), std::string::npos) << "only the alias list names it";
      }
    }
  }
  EXPECT_EQ(Alias("probe"), "probe");
  // A name that breaks the resource-name text rule gets no entry.
  EXPECT_EQ(SetAlias("USB0::0x1234::0x0001::S 1::0::INSTR", "probe2", 0), E_FAIL);
  EXPECT_EQ(File().at("ALIASES").at("NumAliases"), "2");
  // Taking an alias over for such a name is refused as well, and the holder keeps its alias,
  // in the file and in the driver's table.
  int32_t takenOver = 0;
  // The name is checked before the holder's alias is changed in the table. Checked later, the
  // refusal would leave probe renamed to probe-1 in memory, with no commit to read the table back.
  EXPECT_EQ(SetAlias("USB0::0x1234::0x0001::S 1::0::INSTR", "probe", 1, &takenOver), E_FAIL);
  EXPECT_EQ(takenOver, 1);
  EXPECT_EQ(Alias("USB0::0x1234::0x0001::S1::0::INSTR"), "probe");
  EXPECT_EQ(Alias("probe"), "probe");
  EXPECT_EQ(File().at("ALIASES").at("Alias1"), "'probe','USB0::0x1234::0x0001::S1::0::INSTR'");
}

// A taken-over alias whose holder gets "alias-N", N the first number free; when that text is
// too long for an alias the holder is left without one.
std::string ConfigWithTakenSuffixes(const std::string& alias, bool holderAliasOnly) {
  // One alias record for the text itself and nine for -1 to -9 make ten, so the first free
  // candidate is -10, three characters longer than the alias.
  std::string config =
      "[GPIB-RSRC-ALIAS]\n"
      "NumOfResources=1\n"
      "Name0=\"GPIB0::3::INSTR\"\n"
      "Enabled0=1\n"
      "Static0=0\n"
      "\n"
      "[TCPIP-RSRCS]\n"
      "NumOfResources=1\n"
      "Name0=\"TCPIP0::10.0.0.5::INSTR\"\n"
      "Enabled0=1\n"
      "Static0=1\n"
      "\n"
      "[ALIASES]\n"
      "NumAliases=10\n";
  const std::string holder = holderAliasOnly ? "USB0::0x1234::0x0001::S0::INSTR" : "GPIB0::3::INSTR";
  config += "Alias0=\"'" + alias + "','" + holder + "'\"\n";
  for (int n = 1; n <= 9; ++n) {
    config += "Alias" + std::to_string(n) + "=\"'" + alias + "-" + std::to_string(n) +
              "','USB0::0x1234::0x0001::S" + std::to_string(n) + "::INSTR'\"\n";
  }
  return config;
}

// 77 characters and the suffix -10 make 80, which is still accepted; 78 make 81, so
// MakeUniqueAlias returns an empty text and the holder's alias is cleared. The row with 80 shows
// that an alias of full length can itself be taken over.
TEST(MakeUniqueAliasTest, AFormerHolderWithoutRoomForASuffixLosesItsAlias) {
  const struct {
    size_t length;         // of the alias taken over
    bool holderAliasOnly;  // the holder is known from the alias list alone
    const char* suffix;    // the holder's alias afterwards, null: none
  } cases[] = {
      {77, false, "-10"},  // 80 characters: still an alias
      {78, false, nullptr},
      {78, true, nullptr},
      {80, false, nullptr},
  };
  for (const auto& c : cases) {
    const std::string alias(c.length, 'a');
    const std::string holder =
        c.holderAliasOnly ? "USB0::0x1234::0x0001::S0::INSTR" : "GPIB0::3::INSTR";
    const std::string what = std::to_string(c.length) + " characters, held by " + holder;
    SimulatedSystem system;
    system.Describe("resources:\n");
    system.Configure(ConfigWithTakenSuffixes(alias, c.holderAliasOnly));
    RecordingSink sink;
    auto driver = MakeDriver(&sink);

    int32_t takenOver = 0;
    CzuBStr other;
    ASSERT_EQ(driver->SetItemAlias(L"TCPIP0::10.0.0.5::INSTR", zu::dsc::Widen(alias).c_str(), 1,
                                   &takenOver, &other),
              S_OK)
        << what;
    EXPECT_EQ(takenOver, 1) << what;
    ASSERT_FALSE(other.IsNull()) << what;
    EXPECT_EQ(zu::dsc::Narrow(other.get()), holder) << what;

    const std::string expected = c.suffix == nullptr ? "" : alias + c.suffix;
    EXPECT_EQ(zu::dsc::Narrow(driver->GetItemAlias(zu::dsc::Widen(holder).c_str())), expected)
        << what;
    // The file as another reader sees it: the new holder, the nine suffixed aliases, and the
    // former holder's record only while it has an alias.
    std::map<std::string, std::string> aliasOf;
    // Entries without an alias are left out, so a former holder that lost its alias counts as
    // absent below even if its GPIB entry is still in the file.
    for (const VisaConfigRsrcEntry& e : ReadTableFromFile(system.configPath())) {
      if (e.alias[0] != '\0') aliasOf[e.name] = e.alias;
    }
    EXPECT_EQ(aliasOf.at("TCPIP0::10.0.0.5::INSTR"), alias) << what;
    EXPECT_EQ(aliasOf.count(holder), c.suffix == nullptr ? 0u : 1u) << what;
    if (c.suffix != nullptr) {
      EXPECT_EQ(aliasOf[holder], expected) << what;
    }
    for (int n = 1; n <= 9; ++n) {
      const std::string name = "USB0::0x1234::0x0001::S" + std::to_string(n) + "::INSTR";
      EXPECT_EQ(aliasOf[name], alias + "-" + std::to_string(n)) << what;
    }
    const IniSections file = ParseIni(system.ConfigText());
    // The file starts with ten records and gains one for the new holder. When the former holder
    // loses its alias, its record goes: 10 + 1 - 1 = 10.
    EXPECT_EQ(file.at("ALIASES").at("NumAliases"), c.suffix == nullptr ? "10" : "11") << what;
    for (const auto& key : file.at("ALIASES")) {
      // A record reads 'alias','name', so two quotes side by side would mean an empty alias.
      EXPECT_EQ(key.second.find("''"), std::string::npos) << what << ": an empty alias record";
    }
  }
}

// ---------------------------------------------------------------------------------------
// Commits while the file cannot be written.

std::mutex renameMutex;
std::vector<int64_t> renameTimes;  // guarded by renameMutex
std::atomic<int> renamesToRefuse{0};

// The monotonic clock does not jump when the system time is set, so the gaps between attempts can
// be compared.
int64_t MonotonicNanoseconds() {
  timespec now;
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Takes the place of rename as a plain function, so its state has to be global. The time is noted
// before the refusal is decided, so the list counts refused and successful attempts alike.
int RefusingRename(const char* from, const char* to) {
  {
    std::lock_guard<std::mutex> lock(renameMutex);
    renameTimes.push_back(MonotonicNanoseconds());
  }
  if (renamesToRefuse.load() != 0) {
    renamesToRefuse.fetch_sub(1);
    // This error makes the driver try the save again and, after the tenth refusal, return
    // E_ACCESSDENIED.
    errno = EACCES;
    return -1;
  }
  return zu::dsc::os::RealSystemCalls().rename(from, to);
}

TEST_F(ItemChangesTest, ASaveRefusedTenTimesGivesAccessDeniedAndKeepsTheFile) {
  const std::string before = system_.ConfigText();
  zu::dsc::os::SystemCalls calls = zu::dsc::os::RealSystemCalls();
  calls.rename = RefusingRename;
  {
    zu::dsc::os::ScopedSystemCalls scope(calls);
    renameTimes.clear();
    // Far more than the ten attempts, so the driver's own limit ends the retries. The 990 left
    // over are cleared below, or they would refuse later saves.
    renamesToRefuse = 1000;
    EXPECT_EQ(SetAlias("TCPIP0::10.0.0.5::INSTR", "lan", 0), E_ACCESSDENIED);
    renamesToRefuse = 0;
  }
  ASSERT_EQ(renameTimes.size(), 10u) << "ten attempts in all";
  for (size_t i = 1; i < renameTimes.size(); ++i) {
    // 5000000 nanoseconds are 5 ms. Only a lower bound is checked, as a busy machine may wait
    // longer.
    EXPECT_GE(renameTimes[i] - renameTimes[i - 1], 5000000) << "attempts 5 ms apart";
  }
  EXPECT_EQ(system_.ConfigText(), before);
  EXPECT_EQ(Alias("TCPIP0::10.0.0.5::INSTR"), "") << "memory shows the file's old content";
  EXPECT_EQ(Alias("GPIB0::3::INSTR"), "bench");
  EXPECT_TRUE(sink_.notices().empty());

  // Refused a few times only: the save goes through.
  {
    zu::dsc::os::ScopedSystemCalls scope(calls);
    renameTimes.clear();
    renamesToRefuse = 3;
    EXPECT_EQ(SetAlias("TCPIP0::10.0.0.5::INSTR", "lan", 0), S_OK);
    // Three refusals and the rename that succeeds make four.
    EXPECT_EQ(renameTimes.size(), 4u);
  }
  EXPECT_EQ(Alias("TCPIP0::10.0.0.5::INSTR"), "lan");
  EXPECT_EQ(ReadTableFromFile(system_.configPath()).size(), 3u);
}

TEST_F(ItemChangesTest, AnotherSaveFailureIsNotRetried) {
  const std::string before = system_.ConfigText();
  zu::dsc::os::SystemCalls calls = zu::dsc::os::RealSystemCalls();
  // A failed write is a fault, not a refusal: it is not retried.
  calls.write = [](int, const void*, size_t) -> ssize_t {
    // In this test the shared list holds the times of writes, not renames; a retried save would
    // add a second one.
    std::lock_guard<std::mutex> lock(renameMutex);
    renameTimes.push_back(MonotonicNanoseconds());
    errno = EIO;
    return -1;
  };
  {
    zu::dsc::os::ScopedSystemCalls scope(calls);
    renameTimes.clear();
    EXPECT_EQ(SetAlias("TCPIP0::10.0.0.5::INSTR", "lan", 0), E_FAIL);
  }
  EXPECT_EQ(renameTimes.size(), 1u) << "one save, given up at its first write";
  EXPECT_EQ(system_.ConfigText(), before);
  EXPECT_EQ(Alias("TCPIP0::10.0.0.5::INSTR"), "");
}

// ---------------------------------------------------------------------------------------
// ModifyItem.

TEST_F(ItemChangesTest, ModifyRenamesATcpipResourceAndAnnouncesIt) {
  Request request;
  // Kind 6 selects the TCPIP branch. With a host but no port or device name, the new resource name
  // is the plain INSTR form of that host.
  request.ULong(TagInterfaceKind, 6).Text(TagHostName, "10.0.0.6");
  int32_t out = -1;
  EXPECT_EQ(driver_->ModifyItem(L"TCPIP0::10.0.0.5::INSTR", request.bag(), &out), S_OK);
  EXPECT_EQ(out, 0);
  EXPECT_EQ(File().at("TCPIP-RSRCS").at("Name0"), "TCPIP0::10.0.0.6::INSTR");
  // The notice carries the new name, which ModifyItemLocked takes from the changed entry before
  // the commit reads the table back.
  EXPECT_EQ(sink_.notices(), (std::vector<std::string>{"changed TCPIP0::10.0.0.6::INSTR"}));

  // Unchanged: no write, no notice.
  const std::string before = system_.ConfigText();
  // The requested name finds the entry itself, so ModifyItemLocked returns S_OK early and leaves
  // the changed name empty; ModifyItem then sends no notice.
  EXPECT_EQ(driver_->ModifyItem(L"TCPIP0::10.0.0.6::INSTR", request.bag(), &out), S_OK);
  EXPECT_EQ(system_.ConfigText(), before);
  EXPECT_EQ(sink_.notices().size(), 1u);

  // Onto another configured name (here through an alias-only entry, found by its alias).
  Request onto;
  onto.ULong(TagInterfaceKind, 6).Text(TagHostName, "10.0.0.6");
  EXPECT_EQ(SetAlias("TCPIP0::10.0.0.7::5025::SOCKET", "sock", 0), S_OK);
  // The alias finds the socket entry, but the requested name belongs to a different entry, so
  // nothing is written.
  EXPECT_EQ(driver_->ModifyItem(L"sock", onto.bag(), &out), VQ_E_ALREADY_IN_USE);

  EXPECT_EQ(driver_->ModifyItem(L"TCPIP0::10.9.9.9::INSTR", request.bag(), &out),
            VQ_E_RESOURCE_NOT_ACCESSIBLE);
  EXPECT_EQ(driver_->ModifyItem(L"TCPIP0::10.0.0.6::INSTR", nullptr, &out), E_POINTER);
  EXPECT_EQ(driver_->ModifyItem(L"TCPIP0::10.0.0.6::INSTR", request.bag(), nullptr), E_POINTER);

  driver_->DisableChangeNotification();
  Request back;
  back.ULong(TagInterfaceKind, 6).Text(TagHostName, "10.0.0.5").ULong(TagTcpipPort, 0);
  EXPECT_EQ(driver_->ModifyItem(L"TCPIP0::10.0.0.6::INSTR", back.bag(), &out), S_OK);
  EXPECT_EQ(sink_.notices().size(), 1u) << "notices are off";
}

TEST_F(ItemChangesTest, ModifyStoresSerialSettingsOnlyWhenAllFiveAreGiven) {
  Request partial;
  partial.ULong(TagInterfaceKind, 5).ULong(TagBaudRate, 19200).ULong(TagDataBits, 7);
  int32_t out = -1;
  const std::string before = system_.ConfigText();
  // Parity is missing, so the failed read is returned before a setting is copied, and the two
  // values given do not reach the file.
  EXPECT_EQ(driver_->ModifyItem(L"ASRL4::INSTR", partial.bag(), &out), VQ_E_PROPERTY_NOT_FOUND);
  EXPECT_EQ(system_.ConfigText(), before);

  partial.ULong(TagParity, 2).ULong(TagStopBits, 20).ULong(TagFlowControl, 1);
  EXPECT_EQ(driver_->ModifyItem(L"ASRL4::INSTR", partial.bag(), &out), S_OK);
  const IniSections file = File();
  const auto& serial = file.at("ASRL-RSRC-ALIAS");
  EXPECT_EQ(serial.at("BaudRate0"), "19200");
  EXPECT_EQ(serial.at("DataBits0"), "7");
  EXPECT_EQ(serial.at("Parity0"), "2");
  EXPECT_EQ(serial.at("StopBits0"), "20");
  EXPECT_EQ(serial.at("FlowCtrl0"), "1");
  EXPECT_EQ(serial.at("SystemName0"), "devsrv.lab");
  EXPECT_EQ(sink_.notices(), (std::vector<std::string>{"changed ASRL4::INSTR"}));

  // VISA finds a port of a device server from the file alone; described by name, it shows
  // the stored settings.
  TagValues values;
  ASSERT_EQ(GetItem(*driver_, "ASRL4::INSTR", &values), S_OK);
  ExpectTags(values,
             {{TagInterfaceKind, ULong(5)}, {TagPortName, Text("devsrv.lab")},
              {TagBaudRate, ULong(19200)}, {TagDataBits, ULong(7)}, {TagParity, ULong(2)},
              {TagStopBits, ULong(20)}, {TagFlowControl, ULong(1)}, {TagPresent, Long(0)}},
             "ASRL4");
}

// One entry of each kind a name can find: a GPIB entry, an alias-only USB entry, a serial
// port on a device server, a TCPIP instrument and a TCPIP socket.
const char kMixedConfig[] =
    "[GPIB-RSRC-ALIAS]\n"
    "NumOfResources=1\n"
    "Name0=\"GPIB0::3::INSTR\"\n"
    "Enabled0=1\n"
    "Static0=0\n"
    "\n"
    "[TCPIP-RSRCS]\n"
    "NumOfResources=2\n"
    "Name0=\"TCPIP0::10.0.0.5::INSTR\"\n"
    "Enabled0=1\n"
    "Static0=1\n"
    "Name1=\"TCPIP0::10.0.0.6::5025::SOCKET\"\n"
    "Enabled1=1\n"
    "Static1=1\n"
    "\n"
    "[ASRL-RSRC-ALIAS]\n"
    "NumOfResources=1\n"
    "Name0=\"ASRL4::INSTR\"\n"
    "Enabled0=1\n"
    "Static0=1\n"
    "SystemName0=\"devsrv.lab\"\n"
    "BaudRate0=9600\n"
    "DataBits0=8\n"
    "Parity0=0\n"
    "StopBits0=10\n"
    "FlowCtrl0=0\n"
    "\n"
    "[ALIASES]\n"
    "NumAliases=4\n"
    "Alias0=\"'dmm','GPIB0::3::INSTR'\"\n"
    "Alias1=\"'probe','USB0::0x1234::0x0001::S1::INSTR'\"\n"
    "Alias2=\"'line4','ASRL4::INSTR'\"\n"
    "Alias3=\"'sock','TCPIP0::10.0.0.6::5025::SOCKET'\"\n";

// Names and aliases of a table, "name=alias", in table order.
std::vector<std::string> NamesAndAliases(const std::vector<VisaConfigRsrcEntry>& entries) {
  std::vector<std::string> listed;
  for (const VisaConfigRsrcEntry& e : entries) {
    listed.push_back(std::string(e.name) + "=" + e.alias);
  }
  return listed;
}

// The class is judged from the name of the entry found, not from the text passed in, so dmm and
// GPIB0::3::INSTR are refused alike, while sock reaches a TCPIP entry and is renamed.
TEST(ModifyItemTcpipTest, OnlyATcpipEntryIsRenamedByHostPortAndDevice) {
  const struct {
    const char* name;  // as the host gives it
    HRESULT expected;
    const char* renamed;  // the entry's name before the change (null: refused)
  } cases[] = {
      {"dmm", VQ_E_INVALID_VALUE, nullptr},
      {"GPIB0::3::INSTR", VQ_E_INVALID_VALUE, nullptr},
      {"probe", VQ_E_INVALID_VALUE, nullptr},
      {"USB0::0x1234::0x0001::S1::INSTR", VQ_E_INVALID_VALUE, nullptr},
      {"ASRL4::INSTR", VQ_E_INVALID_VALUE, nullptr},
      {"line4", VQ_E_INVALID_VALUE, nullptr},
      {"sock", S_OK, "TCPIP0::10.0.0.6::5025::SOCKET"},
      {"TCPIP0::10.0.0.5::INSTR", S_OK, "TCPIP0::10.0.0.5::INSTR"},
  };
  for (const auto& c : cases) {
    SimulatedSystem system;
    system.Describe("resources:\n");
    system.Configure(kMixedConfig);
    RecordingSink sink;
    auto driver = MakeDriver(&sink);
    driver->EnableChangeNotification();
    const std::string before = system.ConfigText();
    const std::vector<std::string> tableBefore =
        NamesAndAliases(ReadTableFromFile(system.configPath()));

    Request request;
    request.ULong(TagInterfaceKind, 6).Text(TagHostName, "10.0.0.9");
    int32_t out = -1;
    EXPECT_EQ(driver->ModifyItem(zu::dsc::Widen(c.name).c_str(), request.bag(), &out),
              c.expected)
        << c.name;
    // ModifyItem sets it to 0 before it looks for the entry, so refused rows show 0 as well.
    EXPECT_EQ(out, 0) << c.name;
    if (c.renamed == nullptr) {
      EXPECT_EQ(system.ConfigText(), before) << c.name << ": the file is left as it was";
      EXPECT_TRUE(sink.notices().empty()) << c.name;
      continue;
    }
    // The entry keeps its place and its alias; only its name changes.
    std::vector<std::string> expected;
    for (const std::string& entry : tableBefore) {
      const std::string renamed = std::string(c.renamed) + "=";
      expected.push_back(entry.rfind(renamed, 0) == 0
                             ? "TCPIP0::10.0.0.9::INSTR=" + entry.substr(renamed.size())
                             : entry);
    }
    EXPECT_EQ(NamesAndAliases(ReadTableFromFile(system.configPath())), expected) << c.name;
    EXPECT_EQ(sink.notices(), (std::vector<std::string>{"changed TCPIP0::10.0.0.9::INSTR"}))
        << c.name;
  }
}

// ---------------------------------------------------------------------------------------
// Serial settings on a pseudo-terminal, through the stand-in library.

class PseudoTerminal {
 public:
  // EXPECT is used because a constructor cannot contain gtest's fatal assertions. The master stays
  // open for the life of the object, since closing it would hang up the terminal. O_NOCTTY keeps
  // it from becoming the controlling terminal of the test.
  PseudoTerminal() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    EXPECT_GE(master_, 0);
    EXPECT_EQ(::grantpt(master_), 0);
    EXPECT_EQ(::unlockpt(master_), 0);
    char name[128] = {};
    EXPECT_EQ(::ptsname_r(master_, name, sizeof name), 0);
    slave_ = name;
  }
  ~PseudoTerminal() { ::close(master_); }
  const std::string& slave() const { return slave_; }
  speed_t OutputSpeed() const {
    // Opens the terminal a second time. The settings belong to the terminal, not to a descriptor,
    // so this one sees what the driver set through its own session.
    const int fd = ::open(slave_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios t = {};
    ::tcgetattr(fd, &t);
    ::close(fd);
    return ::cfgetospeed(&t);
  }

 private:
  int master_ = -1;
  std::string slave_;
};

TEST(SerialSettingsTest, RefusedValuesGiveTheirCodesAndMessages) {
  PseudoTerminal pty;
  SimulatedSystem system;
  // The description lists two accepted baud rates, so 38400 is refused by the library. The stop
  // bits have no such list: the terminal refuses them, as termios has a flag for one or two stop
  // bits but none for 1.5.
  system.Describe("resources:\n  ASRL1::INSTR:\n    device: " + pty.slave() +
                  "\n    accepts:\n      VI_ATTR_ASRL_BAUD: [9600, 19200]\n");
  RecordingSink sink;
  auto driver = MakeDriver(&sink);
  const std::string before = system.ConfigText();

  const struct {
    const char* what;
    uint32_t baud, dataBits, parity, stopBits, flow;
    HRESULT expected;
    const wchar_t* message;  // null: none
  } cases[] = {
      {"accepted", 19200, 8, 0, 10, 0, S_OK, nullptr},
      {"baud rate refused", 38400, 8, 0, 10, 0, VQ_E_INVALID_VALUE,
       L"The resource does not support this baud rate."},
      {"1.5 stop bits refused by the terminal", 9600, 8, 0, 15, 0, VQ_E_INVALID_COMBINATION,
       L"The resource does not support this combination of parameters."},
  };
  // The rows run in order on one terminal. The first leaves it at 19200, the second is refused at
  // its first setting and changes nothing, and the third sets 9600 before its stop bits are
  // refused, which gives the speed checked after the loop.
  for (const auto& c : cases) {
    Request request;
    request.ULong(TagBaudRate, c.baud).ULong(TagDataBits, c.dataBits).ULong(TagParity, c.parity)
        .ULong(TagStopBits, c.stopBits).ULong(TagFlowControl, c.flow);
    CzuBStr message;
    EXPECT_EQ(driver->ApplySerialSettings(L"ASRL1::INSTR", request.bag(), &message), c.expected)
        << c.what;
    if (c.message == nullptr) {
      EXPECT_TRUE(message.IsNull()) << c.what;
    } else {
      ASSERT_FALSE(message.IsNull()) << c.what;
      EXPECT_STREQ(message.get(), c.message) << c.what;
    }
  }
  // The baud rate set before the refused stop bits stays set.
  EXPECT_EQ(pty.OutputSpeed(), static_cast<speed_t>(B9600));

  // ApplySerialSettings reads and sets the values one at a time, so the baud rate is already in
  // force when reading the data bits fails. Going from 9600 back to 19200 makes that visible. The
  // message stays null, as it is set for refused values and not for a missing tag.
  Request missing;
  missing.ULong(TagBaudRate, 19200);
  CzuBStr message;
  EXPECT_EQ(driver->ApplySerialSettings(L"ASRL1::INSTR", missing.bag(), &message),
            VQ_E_PROPERTY_NOT_FOUND);
  EXPECT_TRUE(message.IsNull());
  EXPECT_EQ(pty.OutputSpeed(), static_cast<speed_t>(B19200)) << "set before the missing tag";

  // The session is opened before the bag is read, so the unknown port is reported although the bag
  // lacks four settings.
  EXPECT_EQ(driver->ApplySerialSettings(L"ASRL9::INSTR", missing.bag(), &message),
            VQ_E_RESOURCE_NOT_ACCESSIBLE);
  ASSERT_FALSE(message.IsNull());
  EXPECT_STREQ(message.get(), L"Could not access the resource.");
  EXPECT_EQ(system.ConfigText(), before) << "serial settings never touch the file";
}

}  // namespace
}  // namespace zu::driver
