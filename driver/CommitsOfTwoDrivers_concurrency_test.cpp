// Two drivers in one process (two plug-in instances, or a host and a tool linked together)
// committing to one configuration file from threads of their own: the file's save lock
// lets one at a time through, a driver's own thread may take it again inside its commit,
// and every commit that reported success is in the file at the end.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "driver/DriverTestSupport.h"

namespace zu::driver {
namespace {

using namespace zu::driver::testing;

constexpr char kSystem[] = R"(
interfaces: [GPIB0]
resources:
  GPIB0::5::INSTR: {}
)";

TEST(CommitsOfTwoDrivers, EverySuccessOfEitherDriverIsInTheFile) {
  constexpr int kRounds = 60;
  SimulatedSystem system;
  system.Describe(kSystem);
  system.Configure("[ALIASES]\nNumAliases=1\nAlias0=\"'dmm','GPIB0::5::INSTR'\"\n");
  RecordingSink sinks[2];
  std::unique_ptr<CVisaSysExpertDriver> drivers[2] = {MakeDriver(&sinks[0]),
                                                       MakeDriver(&sinks[1])};
  std::vector<std::string> succeeded[2];
  std::vector<std::thread> threads;
  for (int d = 0; d < 2; ++d) {
    threads.emplace_back([&, d] {
      for (int round = 0; round < kRounds; ++round) {
        const std::wstring name = L"ASRL" + std::to_wstring(100 * (d + 1) + round) + L"::INSTR";
        const std::wstring alias = L"d" + std::to_wstring(d) + L"r" + std::to_wstring(round);
        int32_t takenOver = 0;
        CzuBStr other;
        if (drivers[d]->SetItemAlias(name.c_str(), alias.c_str(), 0, &takenOver, &other) == S_OK) {
          succeeded[d].push_back(zu::dsc::Narrow(alias));
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();

  auto reader = MakeDriver(nullptr);
  for (int d = 0; d < 2; ++d) {
    EXPECT_EQ(succeeded[d].size(), static_cast<size_t>(kRounds));
    for (const std::string& alias : succeeded[d]) {
      const std::wstring name = L"ASRL" + std::to_wstring(100 * (d + 1) + std::stoi(alias.substr(3))) + L"::INSTR";
      EXPECT_EQ(zu::dsc::Narrow(reader->GetItemAlias(name.c_str())), alias);
    }
  }
  EXPECT_EQ(zu::dsc::Narrow(reader->GetItemAlias(L"GPIB0::5::INSTR")), "dmm");
}

}  // namespace
}  // namespace zu::driver
