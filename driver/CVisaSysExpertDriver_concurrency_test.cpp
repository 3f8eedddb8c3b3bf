/*
 * Puts one shared driver under contention and checks what its callers and its configuration file
 * show. The first test starts six changing threads and two reading threads on the same driver;
 * errors are only counted in an atomic while they run. After the join it compares the table in the
 * file with a set worked out beforehand, then asks the driver for the same aliases. The second
 * test rewrites the file from outside while four threads query the driver, and tells by the alias
 * they get whether a reload gave a complete state.
 */
#include <arpa/inet.h>

#include <atomic>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "driver/DriverCalls.h"
#include "driver/DriverTestSupport.h"
#include "driver/DriverText.h"
#include "driver/PropertyTags.h"

namespace zu::driver {
namespace {

using namespace zu::driver::testing;

// Nothing here leaves the machine: LAN resources are not opened, host names not looked up.
ViStatus OpenNothingOnTheLan(ViSession rm, const char* name, ViAccessMode mode, uint32_t timeout,
                             ViSession* vi) {
  // Compares just the first five characters, so sockets and LAN instruments are both answered
  // here, while GPIB names go on to the real call.
  if (std::strncmp(name, "TCPIP", 5) == 0) return VI_ERROR_RSRC_NFOUND;
  return RealDriverCalls().viOpen(rm, name, mode, timeout, vi);
}

std::string SocketName(int thread, int i) {
  return "TCPIP0::10.0." + std::to_string(thread) + ".1::" + std::to_string(4000 + i) +
         "::SOCKET";
}

// Many threads create, delete and rename resources and fight over one alias while others
// read; the file must end with exactly the surviving changes and no alias twice.
TEST(DriverConcurrencyTest, ConcurrentChangesEndWithExactlyTheSurvivingOnes) {
  DriverCalls calls = RealDriverCalls();
  calls.viOpen = OpenNothingOnTheLan;
  calls = WithFakeHostLookups(calls);
  // In place before the driver is made. Locals die in reverse order, so the driver is gone before
  // the system, the sink and these calls.
  ScopedDriverCalls scope(calls);
  SimulatedSystem system;
  system.Describe("resources:\n");
  // The alias has a holder from the start, so even the first takeover finds somebody to take it
  // from.
  system.Configure("[ALIASES]\nNumAliases=1\nAlias0=\"'shared','GPIB0::1::INSTR'\"\n");
  RecordingSink sink;
  auto driver = MakeDriver(&sink);
  driver->EnableChangeNotification();

  constexpr int kWriters = 6;
  constexpr int kPerWriter = 6;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kWriters; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerWriter; ++i) {
        Request request;
        request.Bool(TagIsDevice, true)
            .ULong(TagInterfaceKind, 6)
            .Text(TagHostName, "10.0." + std::to_string(t) + ".1")
            .ULong(TagTcpipPort, 4000 + i)
            .Text(TagAlias, "t" + std::to_string(t) + "i" + std::to_string(i));
        IvqSysPropertyBag4* item = nullptr;
        if (driver->CreateItem(request.bag(), &item) != S_OK) ++failures;
        if (item != nullptr) item->Release();
      }
      for (int i = 0; i < kPerWriter; ++i) {
        const std::wstring name = zu::dsc::Widen(SocketName(t, i));
        // Items 0, 2 and 4 are deleted and never hold the shared alias, so no deletion can leave
        // it without a holder. Items 1, 3 and 5 each claim it once.
        if (i % 2 == 0) {
          if (driver->DeleteItem(name.c_str(), 0) != S_OK) ++failures;
        } else {
          int32_t takenOver = 0;
          CzuBStr other;
          if (driver->SetItemAlias(name.c_str(), L"shared", 1, &takenOver, &other) != S_OK) {
            ++failures;
          }
          if (takenOver != 1) ++failures;  // somebody always holds it
        }
      }
    });
  }
  for (int r = 0; r < 2; ++r) {
    threads.emplace_back([&] {
      for (int round = 0; round < 40; ++round) {
        // Starts as a failure, so an enumeration that leaves it unset is counted.
        HRESULT result = E_FAIL;
        EnumerateNames(*driver, &result);
        if (FAILED(result)) ++failures;
        driver->GetItemAlias(L"shared");
        TagValues values;
        GetItem(*driver, "GPIB0::1::INSTR", &values);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);

  const std::vector<VisaConfigRsrcEntry> entries = ReadTableFromFile(system.configPath());
  std::set<std::string> names;
  std::set<std::string> aliases;
  int sharedHolders = 0;
  for (const VisaConfigRsrcEntry& e : entries) {
    // The second insertion of a name fails. Upper case makes names that differ in case alone count
    // as twice the same.
    EXPECT_TRUE(names.insert(ToUpperAscii(e.name)).second) << e.name << " twice";
    if (e.alias[0] != '\0') {
      EXPECT_TRUE(aliases.insert(ToUpperAscii(e.alias)).second) << "alias " << e.alias << " twice";
    }
    if (std::strcmp(e.alias, "shared") == 0) ++sharedHolders;
  }
  EXPECT_EQ(sharedHolders, 1);
  // The resource configured at the start plus three odd items of each of six writers: 19 names.
  std::set<std::string> expected = {"GPIB0::1::INSTR"};
  for (int t = 0; t < kWriters; ++t) {
    for (int i = 1; i < kPerWriter; i += 2) expected.insert(ToUpperAscii(SocketName(t, i)));
  }
  EXPECT_EQ(names, expected);
  // Every former holder of "shared" kept an alias of its own.
  EXPECT_EQ(aliases.size(), expected.size());
  // The driver's memory agrees with the file.
  for (const VisaConfigRsrcEntry& e : entries) {
    EXPECT_EQ(zu::dsc::Narrow(driver->GetItemAlias(zu::dsc::Widen(e.name).c_str())), e.alias);
  }
}

// Readers see either the old or the new file while another program keeps rewriting it.
TEST(DriverConcurrencyTest, ReadersReloadSafelyWhileTheFileChanges) {
  SimulatedSystem system;
  system.Describe("resources:\n");
  auto config = [](int n) {
    return "[ALIASES]\nNumAliases=1\nAlias0=\"'gen" + std::to_string(n) +
           "','GPIB0::1::INSTR'\"\n";
  };
  system.Configure(config(0));
  RecordingSink sink;
  auto driver = MakeDriver(&sink);

  std::atomic<int> bad{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 4; ++r) {
    readers.emplace_back([&] {
      for (int round = 0; round < 300; ++round) {
        const std::string alias = zu::dsc::Narrow(driver->GetItemAlias(L"GPIB0::1::INSTR"));
        // Requires the prefix at position 0; an empty alias, as from a half-read file, counts as
        // bad too.
        if (alias.rfind("gen", 0) != 0) ++bad;
      }
    });
  }
  for (int n = 1; n <= 50; ++n) system.Configure(config(n));
  for (auto& reader : readers) reader.join();
  EXPECT_EQ(bad.load(), 0);
  // The last rewrite came before the join, so this query may no longer answer from an older
  // generation.
  EXPECT_EQ(driver->GetItemAlias(L"GPIB0::1::INSTR"), L"gen50");
}

}  // namespace
}  // namespace zu::driver
