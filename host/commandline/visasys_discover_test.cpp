// `visasys discover` on a LAN of its own: scripts/lab builds hosts in network namespaces
// (zu-siminstr as VXI-11 instruments with their portmappers, raw SCPI instruments announced
// over mDNS by avahi daemons of their own, misbehaving portmappers) and runs visasys in
// another host of the same bridge. The lab refuses to run a command in the machine's own
// network namespace, and tears everything down when the command ends or fails.
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "foundation/testing/ChildProcess.h"
#include "foundation/testing/Emulation.h"
#include "foundation/testing/FileContents.h"
#include "host/testing/DemoSystem.h"
#include "host/testing/ReadmeTranscript.h"

namespace visasys::testing {
namespace {

using ::testing::HasSubstr;
using nlohmann::json;
using zu::testing::ChildProcess;
using zu::testing::RunResult;
using zu::testing::ReadFile;

const std::string kProgram = VISASYS_PROGRAM;

class VisasysDiscoverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ZU_SKIP_UNDER_EMULATION("the lab starts native daemons in network namespaces");
    if (::geteuid() != 0) GTEST_SKIP() << "the lab needs root (network namespaces)";
    if (::access("/usr/sbin/ip", X_OK) != 0 && ::access("/sbin/ip", X_OK) != 0 && ::access("/bin/ip", X_OK) != 0) {
      GTEST_SKIP() << "the lab needs ip (iproute2)";
    }
  }

  // scripts/lab with `options`, running `command` in its discovering host; bounded: a lab
  // still running after two minutes is stopped (its teardown runs) and the test fails.
  RunResult Lab(std::vector<std::string> options, const std::vector<std::string>& command) {
    options.insert(options.begin(), {"--siminstr", VISASYS_SIMINSTR_PROGRAM});
    options.push_back("--");
    options.insert(options.end(), command.begin(), command.end());
    ChildProcess child(VISASYS_LAB_SCRIPT, options, demo_.environment());
    if (std::optional<RunResult> done = child.FinishWithin(std::chrono::seconds(120))) return *done;
    child.Signal(SIGTERM);
    ADD_FAILURE() << "the lab did not finish within 120 s";
    return child.FinishWithin(std::chrono::seconds(30)).value_or(RunResult{});
  }

  static json Parse(const RunResult& result) {
    try {
      return json::parse(result.out);
    } catch (const json::exception& error) {
      ADD_FAILURE() << "no JSON: " << error.what() << "\nout: " << result.out << "\nerr: " << result.err;
      return json::object();
    }
  }

  // address -> identification, failing on an address listed twice.
  static std::map<std::string, std::string> Identifications(const json& report) {
    std::map<std::string, std::string> found;
    for (const json& instrument : report.value("instruments", json::array())) {
      const std::string address = instrument["address"];
      EXPECT_EQ(found.count(address), 0u) << address << " listed twice";
      found[address] = instrument["identification"];
    }
    return found;
  }

  static bool Noted(const json& report, const std::string& part) {
    for (const json& note : report.value("notes", json::array())) {
      if (note.get<std::string>().find(part) != std::string::npos) return true;
    }
    return false;
  }

  DemoSystem demo_{VISASYS_DEMO_DIR};
};

TEST_F(VisasysDiscoverTest, FindsThreeVxi11AndTwoMdnsSocketInstrumentsEachOnceWithIdentification) {
  for (const char* tool : {"/usr/sbin/avahi-daemon", "/usr/bin/avahi-publish", "/usr/bin/dbus-daemon"}) {
    if (::access(tool, X_OK) != 0) GTEST_SKIP() << tool << " is missing (packages avahi-daemon, avahi-utils, dbus)";
  }
  const RunResult result =
      Lab({"--vxi11", "3", "--socket", "2", "--mdns"}, {kProgram, "--json", "discover", "--mdns", "--timeout", "3000"});
  ASSERT_EQ(result.status, 0) << result.err;
  const json report = Parse(result);
  const std::map<std::string, std::string> expected{
      {"10.233.0.11", "Quendrix,LAB-VXI1,LV0001,1.1"}, {"10.233.0.12", "Quendrix,LAB-VXI2,LV0002,1.2"},
      {"10.233.0.13", "Quendrix,LAB-VXI3,LV0003,1.3"}, {"10.233.0.21", "Quendrix,LAB-SOCK1,LS0001,2.1"},
      {"10.233.0.22", "Quendrix,LAB-SOCK2,LS0002,2.2"}};
  EXPECT_EQ(Identifications(report), expected) << result.out;
  for (const json& instrument : report["instruments"]) {
    const std::string address = instrument["address"];
    const bool socket = address.rfind("10.233.0.2", 0) == 0;
    EXPECT_EQ(instrument["suggestedName"], socket ? "TCPIP0::" + address + "::5025::SOCKET"
                                                  : "TCPIP0::" + address + "::inst0::INSTR");
    EXPECT_EQ(instrument["configured"], false);
    if (socket) {
      // What the announcement said, TXT records included.
      ASSERT_EQ(instrument["sightings"].size(), 1u) << instrument.dump();
      const json& sighting = instrument["sightings"][0];
      EXPECT_EQ(sighting["via"], "_scpi-raw._tcp");
      EXPECT_EQ(sighting["port"], 5025);
      EXPECT_THAT(sighting["instance"].get<std::string>(), HasSubstr("Lab socket"));
      EXPECT_THAT(sighting["txt"].value("model", ""), HasSubstr("LAB-SOCK"));
    }
  }
}

TEST_F(VisasysDiscoverTest, OneWithoutIdentificationIsListedGarbageIsSkippedAndTheTimeoutEndsTheRun) {
  // The silent host's core channel takes the connection and never answers: only the
  // run's bound of 500 ms lets visasys finish, without its identification.
  const RunResult result = Lab({"--vxi11", "1", "--no-idn", "--silent", "--garbage"},
                               {kProgram, "--json", "discover", "--timeout", "500"});
  ASSERT_EQ(result.status, 0) << result.err;
  const json report = Parse(result);
  const std::map<std::string, std::string> expected{
      {"10.233.0.11", "Quendrix,LAB-VXI1,LV0001,1.1"}, {"10.233.0.31", ""}, {"10.233.0.32", ""}};
  EXPECT_EQ(Identifications(report), expected) << result.out;
  EXPECT_TRUE(Noted(report, "10.233.0.33: answer to the portmapper request skipped: not an RPC reply")) << result.out;
  EXPECT_TRUE(Noted(report, "10.233.0.31 (portmapper): no identification: VXI-11 device_read: no answer to *IDN?"))
      << result.out;
  EXPECT_TRUE(Noted(report, "10.233.0.32 (portmapper): no identification")) << result.out;
}

TEST_F(VisasysDiscoverTest, AddConfiguresOnlyWhatIsNewOnceAndKnowsNamesWrittenOtherwise) {
  // Configured already: 10.233.0.12 in other letter case, 10.233.0.31 in the short form
  // (board and device name left out); the alias lan1 is taken.
  std::string config = ReadFile(demo_.ConfigFile());
  auto replace = [&](const std::string& from, const std::string& to) {
    const size_t at = config.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    config.replace(at, from.size(), to);
  };
  replace("Name1=\"TCPIP0::192.168.10.31::5025::SOCKET\"", "Name1=\"tcpip0::10.233.0.12::INST0::instr\"");
  replace("Name2=\"TCPIP0::192.168.10.99::inst0::INSTR\"", "Name2=\"TCPIP::10.233.0.31::INSTR\"");
  replace("NumAliases=6", "NumAliases=7\nAlias6=\"'lan1','ASRL2::INSTR'\"");
  std::ofstream(demo_.ConfigFile(), std::ios::trunc) << config;

  zu::testing::TempDir out;
  const std::string script =
      "v=\"$1\"; d=\"$2\"\n"
      "\"$v\" --json discover --timeout 1000 --add --alias-prefix 'no good' >\"$d/bad\"; echo $? >\"$d/bad.rc\"\n"
      "\"$v\" --json discover --timeout 1000 --add >\"$d/first\"; echo $? >\"$d/first.rc\"\n"
      "\"$v\" discover --timeout 1000 --add >\"$d/second\"; echo $? >\"$d/second.rc\"\n"
      "\"$v\" --json list >\"$d/list\"\n";
  const RunResult result = Lab({"--vxi11", "2", "--no-idn"}, {"/bin/sh", "-c", script, "lab-steps", kProgram, out.path()});
  ASSERT_EQ(result.status, 0) << result.err;
  auto step = [&](const std::string& name) { return ReadFile(out.File(name)); };

  // A prefix the expert refuses: each refusal reported with its message, nothing added.
  EXPECT_EQ(step("bad.rc"), "1\n") << step("bad");
  const json bad = json::parse(step("bad"));
  ASSERT_EQ(bad["refused"].size(), 1u) << bad.dump(2);
  EXPECT_EQ(bad["refused"][0]["name"], "TCPIP0::10.233.0.11::inst0::INSTR");
  EXPECT_EQ(bad["refused"][0]["codeName"], "VQ_E_INVALID_ALIAS");
  EXPECT_THAT(bad["refused"][0]["message"].get<std::string>(), HasSubstr("no good1"));
  EXPECT_TRUE(bad["added"].empty());

  // The new one, under the first free alias; the others are known as configured.
  EXPECT_EQ(step("first.rc"), "0\n") << step("first");
  const json first = json::parse(step("first"));
  EXPECT_EQ(first["added"], json::parse(R"([{"name": "TCPIP0::10.233.0.11::inst0::INSTR", "alias": "lan2"}])"));
  std::map<std::string, std::string> configuredAs;
  for (const json& instrument : first["instruments"]) configuredAs[instrument["address"]] = instrument["configuredAs"];
  // As the expert lists them: it writes names in its own letter case.
  const std::map<std::string, std::string> expected{{"10.233.0.11", "TCPIP0::10.233.0.11::inst0::INSTR"},
                                                    {"10.233.0.12", "TCPIP0::10.233.0.12::INST0::INSTR"},
                                                    {"10.233.0.31", "TCPIP0::10.233.0.31::inst0::INSTR"}};
  EXPECT_EQ(configuredAs, expected) << step("first");

  // Twice: nothing more.
  EXPECT_EQ(step("second.rc"), "0\n") << step("second");
  EXPECT_THAT(step("second"), ::testing::Not(HasSubstr("added")));
  EXPECT_THAT(step("second"), HasSubstr("3 instruments found"));

  std::multiset<std::string> lab;
  const json list = json::parse(step("list"));
  for (const json& item : list["items"]) {
    const std::string name = item["name"];
    if (name.find("10.233.0.") != std::string::npos) lab.insert(name);
  }
  EXPECT_EQ(lab, (std::multiset<std::string>{"TCPIP0::10.233.0.11::inst0::INSTR", "TCPIP0::10.233.0.12::INST0::INSTR",
                                             "TCPIP0::10.233.0.31::inst0::INSTR"}))
      << step("list");
}

TEST_F(VisasysDiscoverTest, TheReadmeTranscriptIsWhatTheLabAnswers) {
  std::ifstream readme(VISASYS_README);
  std::string line, command, expected;
  bool inside = false;
  while (std::getline(readme, line)) {
    if (line.rfind("<!-- discover transcript", 0) == 0) {
      inside = true;
    } else if (line.rfind("<!-- end of discover transcript", 0) == 0) {
      inside = false;
    } else if (inside && line.rfind("    $ scripts/lab ", 0) == 0) {
      command = line.substr(18);
    } else if (inside && line.rfind("    ", 0) == 0) {
      expected += line.substr(4) + "\n";
    }
  }
  const std::string visasys = " -- build/bin/visasys ";
  const size_t split = command.find(visasys);
  ASSERT_NE(split, std::string::npos) << "no lab command in the transcript of " << VISASYS_README;
  std::vector<std::string> options = TranscriptWords(command.substr(0, split));
  std::vector<std::string> args = TranscriptWords(command.substr(split + visasys.size()));
  args.insert(args.begin(), kProgram);
  const RunResult result = Lab(options, args);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out + result.err, expected);
}

// The names of the network namespaces that begin with `prefix` ("" when ip cannot list).
std::vector<std::string> NamespacesOf(const std::string& prefix) {
  const RunResult listed = zu::testing::Run("/bin/sh", {"-c", "ip netns list"}, {});
  std::vector<std::string> names;
  std::istringstream lines(listed.out);
  for (std::string line; std::getline(lines, line);) {
    if (!prefix.empty() && line.rfind(prefix + "-", 0) == 0) names.push_back(line.substr(0, line.find(' ')));
  }
  return names;
}

TEST_F(VisasysDiscoverTest, TheLabIsGoneWhenItsCommandFailsAndWhenItIsStopped) {
  // A failing command: its status, and no namespace left.
  zu::testing::TempDir dir;
  const RunResult failed = Lab({"--vxi11", "1"}, {"/bin/sh", "-c",
                                                  "ip netns list >\"$1/list\"; echo \"$ZU_LAB_TAG\" >\"$1/tag\"; exit 7",
                                                  "step", dir.path()});
  EXPECT_EQ(failed.status, 7) << failed.err;
  std::string tag = ReadFile(dir.File("tag"));
  if (!tag.empty() && tag.back() == '\n') tag.pop_back();
  ASSERT_THAT(tag, ::testing::StartsWith("zl"));
  EXPECT_THAT(ReadFile(dir.File("list")), HasSubstr(tag + "-vxi1")) << "the lab was not there while its command ran";
  EXPECT_THAT(NamespacesOf(tag), ::testing::IsEmpty());

  // Stopped while its command runs: SIGTERM tears it down, the command's process included.
  std::vector<std::string> options{"--siminstr", VISASYS_SIMINSTR_PROGRAM, "--vxi11", "1", "--",
                                   "/bin/sh", "-c", "echo \"$ZU_LAB_TAG $$\"; exec tail -f /dev/null"};
  ChildProcess lab(VISASYS_LAB_SCRIPT, options, demo_.environment());
  const std::string line = lab.ReadLineWhere(1, [](const std::string& l) { return l.rfind("zl", 0) == 0; });
  ASSERT_FALSE(line.empty()) << "the lab's command did not start";
  const std::string running = line.substr(0, line.find(' '));
  const pid_t command = static_cast<pid_t>(std::stol(line.substr(line.find(' ') + 1)));
  EXPECT_THAT(NamespacesOf(running), ::testing::Not(::testing::IsEmpty()));
  lab.Signal(SIGTERM);
  const std::optional<RunResult> stopped = lab.FinishWithin(std::chrono::seconds(60));
  ASSERT_TRUE(stopped.has_value()) << "the lab did not stop on SIGTERM";
  EXPECT_EQ(stopped->status, 143) << stopped->err;
  EXPECT_THAT(NamespacesOf(running), ::testing::IsEmpty());
  // Its pid number may be reused one day, but not by the time the lab has ended.
  EXPECT_NE(::kill(command, 0), 0) << "the lab's command still runs";
}

TEST_F(VisasysDiscoverTest, AnInterfaceThatIsNotThereIsAUsageError) {
  const RunResult result = Lab({"--vxi11", "0"}, {kProgram, "discover", "--interface", "nosuch0"});
  EXPECT_EQ(result.status, 2) << result.err;
  EXPECT_THAT(result.err, HasSubstr("no interface 'nosuch0'"));
}

}  // namespace
}  // namespace visasys::testing
