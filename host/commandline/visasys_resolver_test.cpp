// visasys run where the resolver never answers (a network namespace of the test's own, whose
// name server reads nothing): configured LAN resources named by host names are listed and
// exported without waiting the resolver's timeout once per name, each name is asked for once,
// and a silent name has no address.
#include <chrono>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "foundation/testing/ChildProcess.h"
#include "foundation/testing/Emulation.h"
#include "foundation/testing/FileContents.h"
#include "host/testing/DemoSystem.h"
#include "host/testing/SilentResolver.h"

namespace visasys::testing {
namespace {

using nlohmann::json;
using zu::testing::RunResult;
using zu::testing::ReadFile;

const std::string kProgram = VISASYS_PROGRAM;
const std::string kDemo = VISASYS_DEMO_DIR;

// The resolver's wait for one name.
constexpr int kResolverTimeoutSeconds = 3;

// The demo's configuration with three more LAN resources on two host names that only the
// silent resolver could answer.
void ConfigureSilentHosts(const DemoSystem& demo) {
  std::string config = ReadFile(demo.ConfigFile());
  const std::string count = "SynchronizeAllVxi11=0\nNumOfResources=3\n";
  const size_t at = config.find(count);
  ASSERT_NE(at, std::string::npos) << config;
  config.replace(at, count.size(),
                 "SynchronizeAllVxi11=0\nNumOfResources=6\n"
                 "Name3=\"TCPIP0::silent-a.lab.test::inst0::INSTR\"\nEnabled3=1\nStatic3=1\n"
                 "Name4=\"TCPIP0::silent-a.lab.test::5025::SOCKET\"\nEnabled4=1\nStatic4=1\n"
                 "Name5=\"TCPIP0::silent-b.lab.test::inst0::INSTR\"\nEnabled5=1\nStatic5=1\n");
  std::ofstream(demo.ConfigFile(), std::ios::trunc) << config;
}

TEST(VisasysResolverTest, ListAndExportWaitOnceForAllSilentHostNamesAndAskForEachOnce) {
  if (zu::testing::RunningUnderEmulation()) {
    GTEST_SKIP() << "ip netns exec cannot start a program of the target under user emulation";
  }
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "ThreadSanitizer crashes in the C library's own lookup threads (getaddrinfo_a)";
#endif
  SilentResolver resolver(kResolverTimeoutSeconds);
  if (!resolver.available()) GTEST_SKIP() << resolver.whyNot();
  DemoSystem demo{kDemo};
  ConfigureSilentHosts(demo);
  // One lookup after another waited the timeout once per resource: three times here.
  const auto serial = std::chrono::seconds(3 * kResolverTimeoutSeconds);

  const struct {
    const char* what;
    std::vector<std::string> args;
  } commands[] = {{"list", {"--json", "list"}}, {"export --all", {"export", "--all", demo.File("rack.json")}}};
  for (const auto& c : commands) {
    SCOPED_TRACE(c.what);
    const auto before = std::chrono::steady_clock::now();
    const RunResult run = resolver.Run(kProgram, c.args, demo.environment());
    const auto took = std::chrono::steady_clock::now() - before;
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(took).count(),
              std::chrono::duration_cast<std::chrono::milliseconds>(serial / 2).count());
    const std::map<std::string, int> asked = resolver.TakeQueries();
    EXPECT_EQ(asked.count("silent-a.lab.test") ? asked.at("silent-a.lab.test") : 0, 1);
    EXPECT_EQ(asked.count("silent-b.lab.test") ? asked.at("silent-b.lab.test") : 0, 1);
    for (const auto& [name, times] : asked) EXPECT_NE(name.find("silent-"), std::string::npos) << name;
  }
  const json rack = json::parse(ReadFile(demo.File("rack.json")));
  size_t silent = 0;
  for (const json& item : rack["items"]) silent += item["name"].get<std::string>().find("silent-") != std::string::npos;
  EXPECT_EQ(silent, 3u);

  const RunResult shown = resolver.Run(kProgram, {"--json", "show", "TCPIP0::silent-b.lab.test::inst0::INSTR"},
                                       demo.environment());
  ASSERT_EQ(shown.status, 0) << shown.err;
  const json item = json::parse(shown.out);
  std::map<std::string, json> properties;
  for (const json& property : item["properties"]) {
    properties[property["tag"].get<std::string>()] = property["value"];
  }
  EXPECT_EQ(properties["TagHostName"], "silent-b.lab.test");
  EXPECT_EQ(properties["TagIpAddress"], "");
}

}  // namespace
}  // namespace visasys::testing
