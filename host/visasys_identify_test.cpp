// zu-identify run as a process on private copies of the demo system, beside the instruments
// zu-siminstr serves (SCPI on a loopback socket, on a pseudo-terminal) and instruments the
// test plays itself: what a pass writes, that an unchanged rack writes nothing, hostile
// answers, files it must not replace, zu-rsrcid editing the same file at the same time, and
// plugging instruments in and out while visasys watch listens, as tools/identify/README.md
// shows it.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "foundation/testing/ServerProcess.h"
#include "host/testing/DemoSystem.h"
#include "host/testing/LoopbackInstrument.h"

namespace visasys::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using nlohmann::json;
using zu::testing::ServerProcess;
using Clock = std::chrono::steady_clock;

const std::string kVisasys = VISASYS_PROGRAM;
const std::string kDemo = VISASYS_DEMO_DIR;
const std::string kIdentify = VISASYS_IDENTIFY_PROGRAM;
const std::string kSiminstr = VISASYS_SIMINSTR_PROGRAM;
const std::string kRsrcid = VISASYS_RSRCID_PROGRAM;
// The README whose transcript the last test runs (moved elsewhere: change it here).
const std::string kIdentifyReadme = VISASYS_IDENTIFY_README;

struct FileStamp {
  ino_t inode = 0;
  timespec modified{};
  std::string content;
  bool operator==(const FileStamp& other) const {
    return inode == other.inode && modified.tv_sec == other.modified.tv_sec &&
           modified.tv_nsec == other.modified.tv_nsec && content == other.content;
  }
};

FileStamp Stamp(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return {info.st_ino, info.st_mtim, ReadFile(path)};
}

// zu-siminstr serving one description; the instruments' endpoints from its ready lines.
class Bench {
 public:
  Bench(const std::string& path, const std::string& yaml) {
    std::ofstream(path, std::ios::trunc) << yaml;
    server_ = std::make_unique<ServerProcess>(kSiminstr, std::vector<std::string>{path}, "/dev/null");
    for (const std::string& line : server_->LinesUntil("ready")) {
      char name[64] = {}, serve[16] = {}, address[64] = {};
      int port = 0;
      if (std::sscanf(line.c_str(), "instrument %63s %15s %63s %d", name, serve, address, &port) == 4 &&
          std::string(serve) == "tcp")
        ports_[name] = port;
      if (line == "ready") ready_ = true;
    }
  }
  bool ready() const { return ready_; }
  int Port(const std::string& name) const { return ports_.count(name) != 0 ? ports_.at(name) : 0; }
  // Stops it as a person unplugging it would: the instruments go away.
  int Stop() { return server_->Stop(); }

 private:
  std::unique_ptr<ServerProcess> server_;
  std::map<std::string, int> ports_;
  bool ready_ = false;
};

std::string TcpInstrument(const std::string& name, const std::string& idn, int port = 0) {
  return "  - name: " + name + "\n    serve: tcp\n    address: 127.0.0.1\n    port: " + std::to_string(port) +
         "\n    idn: " + idn + "\n";
}
std::string PtyInstrument(const std::string& name, const std::string& link, const std::string& idn) {
  return "  - name: " + name + "\n    serve: pty\n    link: " + link + "\n    idn: " + idn + "\n";
}
std::string Socket(int port) { return "TCPIP0::127.0.0.1::" + std::to_string(port) + "::SOCKET"; }

class VisasysIdentifyTest : public ::testing::Test {
 protected:
  RunResult Run(const std::string& program, const std::vector<std::string>& args,
                const ChildOptions& options = {}) {
    return demo_.Run(program, args, options);
  }
  RunResult Identify(std::vector<std::string> args) { return Run(kIdentify, args); }

  // Enters a socket instrument in the configuration file, as a person does.
  void ConfigureSocket(int port) {
    const RunResult added = Run(kVisasys, {"add", "tcpip", "127.0.0.1", "--port", std::to_string(port)});
    ASSERT_EQ(added.status, 0) << added.err;
  }
  // The same, written into the file directly: the expert's own check of a new resource would
  // take the one connection a test's loopback instrument accepts.
  void ConfigureSocketsInFile(const std::vector<int>& ports) {
    std::string ini = ReadFile(demo_.ConfigFile());
    const std::string count = "NumOfResources=3\nName0=\"TCPIP0::";
    const size_t at = ini.find(count);
    const size_t end = ini.find("\n[GPIB-CONFIG]");
    ASSERT_TRUE(at != std::string::npos && end != std::string::npos) << "the demo's configuration file changed";
    std::string entries;
    for (size_t i = 0; i < ports.size(); ++i) {
      const std::string n = std::to_string(3 + i);
      entries += "Name" + n + "=\"" + Socket(ports[i]) + "\"\nEnabled" + n + "=1\nStatic" + n + "=1\n";
    }
    ini.insert(end, entries);
    ini.replace(at, 17, "NumOfResources=" + std::to_string(3 + ports.size()) + "\n");
    std::ofstream(demo_.ConfigFile() + ".new", std::ios::trunc) << ini;
    ASSERT_EQ(std::rename((demo_.ConfigFile() + ".new").c_str(), demo_.ConfigFile().c_str()), 0);
  }
  // Puts a serial port on the tty behind `link` into the rack description (a new file
  // renamed over the old, as the stand-in library wants it).
  void AddSerialPort(const std::string& resource, const std::string& link) {
    const std::string yaml = ReadFile(demo_.File("system.yaml")) + "  " + resource + ":\n    device: " + link + "\n";
    std::ofstream(demo_.File("system.yaml.new"), std::ios::trunc) << yaml;
    ASSERT_EQ(std::rename(demo_.File("system.yaml.new").c_str(), demo_.File("system.yaml").c_str()), 0);
  }
  // The cache file as zu-rsrcid shows it (through the cache layer's own reader).
  std::string Shown() {
    const RunResult shown = Run(kRsrcid, {"-f", demo_.CacheFile(), "show"});
    EXPECT_EQ(shown.status, 0) << shown.err;
    return shown.out;
  }

  DemoSystem demo_{kDemo};
};

std::string IdentificationLine(const std::string& name, const std::string& manufacturer, const std::string& model,
                               const std::string& serial, const std::string& firmware) {
  return "identification " + name + ": Manufacturer=\"" + manufacturer + "\" Model=\"" + model +
         "\" SerialNum=\"" + serial + "\" FirmwareRev=\"" + firmware + "\"\n";
}

TEST_F(VisasysIdentifyTest, APassIdentifiesTheRackAndAnUnchangedRackWritesNothing) {
  Bench bench(demo_.File("bench.yaml"),
              "instruments:\n" + TcpInstrument("fgen", "Quendrix,QX-33522B,QX3300017,4.03") +
                  PtyInstrument("psu", demo_.File("psu"), "'\"Ostrava Instruments\", OI-E3631A ,OI7001,2.1'"));
  ASSERT_TRUE(bench.ready());
  const std::string socket = Socket(bench.Port("fgen"));
  ConfigureSocket(bench.Port("fgen"));
  AddSerialPort("ASRL5::INSTR", demo_.File("psu"));

  const RunResult first = Identify({"--once"});
  EXPECT_EQ(first.status, 1) << first.err;  // changed
  EXPECT_THAT(first.out, HasSubstr("added " + socket + " to TCPIP0\n"));
  EXPECT_THAT(first.out, HasSubstr("added ASRL5::INSTR to ASRL5\n"));
  EXPECT_THAT(first.out, HasSubstr("identified ASRL5::INSTR\n"));
  // The demo's file had the meter's firmware typed as 3.02; the meter says otherwise.
  EXPECT_THAT(first.out, HasSubstr("updated the identification of GPIB0::5::INSTR\n"));
  const std::string shown = Shown();
  EXPECT_THAT(shown, HasSubstr(IdentificationLine(socket, "Quendrix", "QX-33522B", "QX3300017", "4.03")));
  EXPECT_THAT(shown, HasSubstr(IdentificationLine("ASRL5::INSTR", "Ostrava Instruments", "OI-E3631A", "OI7001", "2.1")));
  EXPECT_THAT(shown, HasSubstr(IdentificationLine("GPIB0::5::INSTR", "Quendrix", "QX-34465A", "QX51004417", "A.02.14")));
  // Present without an answer: listed, and the identification typed by hand stays.
  EXPECT_THAT(shown, HasSubstr("interface GPIB0: GPIB0::22::INSTR GPIB0::5::INSTR GPIB0::7::INSTR\n"));
  EXPECT_THAT(shown, HasSubstr(IdentificationLine("GPIB0::7::INSTR", "Ostrava Instruments", "OI-6632B", "OI2210087", "A.01.05")));
  // Configured, but nothing answers there.
  EXPECT_THAT(shown, Not(HasSubstr("TCPIP0::192.168.10.31::5025::SOCKET")));
  EXPECT_THAT(shown, Not(HasSubstr("TCPIP0::192.168.10.99::inst0::INSTR")));
  // Only the cache lists it: left alone.
  EXPECT_THAT(shown, HasSubstr("interface GPIB1: GPIB1::3::INSTR GPIB1::9::2::INSTR\n"));

  // The host shows what the instruments said.
  const RunResult list = Run(kVisasys, {"--json", "list"});
  ASSERT_EQ(list.status, 0) << list.err;
  bool seen = false;
  const json listed = json::parse(list.out);
  for (const json& item : listed["items"]) {
    if (item["name"] != socket) continue;
    seen = true;
    EXPECT_EQ(item["manufacturer"], "Quendrix");
    EXPECT_EQ(item["serialNumber"], "QX3300017");
  }
  EXPECT_TRUE(seen) << list.out;

  const FileStamp before = Stamp(demo_.CacheFile());
  const RunResult again = Identify({"--once"});
  EXPECT_EQ(again.status, 0) << again.err;  // unchanged
  EXPECT_EQ(again.out, "");
  EXPECT_TRUE(Stamp(demo_.CacheFile()) == before) << "an unchanged rack rewrote the file";
}

TEST_F(VisasysIdentifyTest, HostileAnswersAreCleanedCutAndBounded) {
  const std::string big(100 * 1024, 'A');
  // Raw bytes in the description: zu-siminstr sends them as they are.
  Bench bench(demo_.File("bench.yaml"), "instruments:\n" + TcpInstrument("big", "Q,M," + big) +
                                            TcpInstrument("nul", "\"Q\\0R,M\\0,S\\0,F\"") +
                                            TcpInstrument("binary", "Q\xFF\xFER,M\xC3,S,F") +
                                            TcpInstrument("controls", "\"Q\\x01R,M\\x1b[2J,S\\x0b,F\\x7f\"") +
                                            TcpInstrument("forbidden", "Q\xEF\xBF\xBE,M\xEF\xBF\xBF,S,F"));
  ASSERT_TRUE(bench.ready());
  LoopbackInstrument endless(LoopbackInstrument::Behaviour::kFlood);
  LoopbackInstrument silent(LoopbackInstrument::Behaviour::kSilent);
  const std::map<std::string, std::string> names = {
      {"big", Socket(bench.Port("big"))},           {"nul", Socket(bench.Port("nul"))},
      {"binary", Socket(bench.Port("binary"))},     {"controls", Socket(bench.Port("controls"))},
      {"forbidden", Socket(bench.Port("forbidden"))}, {"endless", endless.Resource()},
      {"silent", silent.Resource()}};
  ConfigureSocketsInFile({bench.Port("big"), bench.Port("nul"), bench.Port("binary"), bench.Port("controls"),
                          bench.Port("forbidden"), endless.port(), silent.port()});

  Child identify(kIdentify, {"--once", "--json", "--timeout", "500"}, demo_.environment());
  const std::optional<RunResult> pass = identify.FinishWithin(std::chrono::seconds(60));
  ASSERT_TRUE(pass) << "the pass did not end";
  ASSERT_EQ(pass->status, 1) << pass->err;
  std::map<std::string, json> reports;
  const json report = json::parse(pass->out);
  for (const json& resource : report["resources"]) reports[resource["name"]] = resource;
  const auto identification = [&](const std::string& key) { return reports[names.at(key)]["identification"]; };

  EXPECT_EQ(reports[names.at("big")]["truncated"], true);
  EXPECT_EQ(identification("big")["serialNumber"], std::string(253, 'A') + "...");
  EXPECT_EQ(identification("nul")["manufacturer"], "Q R");
  EXPECT_EQ(identification("nul")["model"], "M");
  EXPECT_EQ(identification("binary")["manufacturer"], "Q\xEF\xBF\xBD\xEF\xBF\xBDR");
  EXPECT_EQ(identification("binary")["model"], "M\xEF\xBF\xBD");
  EXPECT_EQ(identification("controls")["model"], "M [2J");
  EXPECT_EQ(identification("controls")["firmware"], "F");
  EXPECT_EQ(identification("forbidden")["manufacturer"], "Q");
  // Cut at the length bound, though it never ends.
  EXPECT_EQ(reports[names.at("endless")]["truncated"], true);
  EXPECT_LE(reports[names.at("endless")]["answer"].get<std::string>().size(), 4096u);
  EXPECT_EQ(reports[names.at("silent")]["answered"], false);
  EXPECT_EQ(reports[names.at("silent")]["present"], true);

  // The file is a cache document the host reads: the identifications are there, cleaned.
  const std::string shown = Shown();
  EXPECT_THAT(shown, HasSubstr(IdentificationLine(names.at("nul"), "Q R", "M", "S", "F")));
  EXPECT_THAT(shown, HasSubstr(IdentificationLine(names.at("controls"), "Q R", "M [2J", "S", "F")));
  const std::string file = ReadFile(demo_.CacheFile());
  EXPECT_EQ(file.find('\0'), std::string::npos);
  EXPECT_EQ(file.find('\x1b'), std::string::npos);
  EXPECT_LT(file.size(), 16u * 1024);
  const RunResult list = Run(kVisasys, {"list"});
  EXPECT_EQ(list.status, 0) << list.err;
}

TEST_F(VisasysIdentifyTest, FilesItMustNotReplaceAreLeftAsTheyWere) {
  struct Case {
    const char* label;
    std::string content;
    bool unwritable;
    std::vector<std::string> args;
    int status;
    std::string message;
  };
  const Case cases[] = {
      {"not XML", "GPIB0::5::INSTR Quendrix QX-34465A\n", false, {"--once"}, 3,
       "is not a resource identification cache file"},
      {"not the format", "<Root><Interfaces><Interface><Resource Name=\"X\"/></Interface></Interfaces></Root>",
       false, {"--once"}, 3, "is not a resource identification cache file"},
      {"a file it cannot write", ReadFile(kDemo + "/rsrcid.xml"), true, {"--once"}, 3, "Failed to open file"},
      {"no plug-in", ReadFile(kDemo + "/rsrcid.xml"), false, {"--once", "--plugin", "/nonexistent.so"}, 2,
       "cannot load the plug-in /nonexistent.so"},
      {"neither --once nor --watch", ReadFile(kDemo + "/rsrcid.xml"), false, {}, 106, "--once or --watch"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::ofstream(demo_.CacheFile(), std::ios::trunc) << c.content;
    ChildOptions options;
    if (c.unwritable) {
      // Root writes anyway: that step runs as nobody, who may read the demo but not write it.
      std::filesystem::permissions(std::filesystem::path(demo_.CacheFile()).parent_path(),
                                   std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                       std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                       std::filesystem::perms::others_exec);
      ::chmod(demo_.CacheFile().c_str(), 0644);
      if (::geteuid() == 0) {
        options.user = 65534;
      } else {
        ::chmod(demo_.CacheFile().c_str(), 0444);
      }
    }
    const FileStamp before = Stamp(demo_.CacheFile());
    const RunResult result = Run(kIdentify, c.args, options);
    EXPECT_EQ(result.status, c.status) << result.err;
    EXPECT_THAT(result.err, HasSubstr(c.message));
    EXPECT_TRUE(Stamp(demo_.CacheFile()) == before) << "the file was touched";
    ::chmod(demo_.CacheFile().c_str(), 0644);
  }
}

// The lock protocol keeps two maintainers from losing each other's edits: zu-identify
// rewrites the file as often as it can (zu-rsrcid keeps changing what the meter is said to
// be) while zu-rsrcid adds a name in every other round.
TEST_F(VisasysIdentifyTest, TwoMaintainersAtOnceLoseNoEdit) {
  Child watch(kIdentify, {"--watch", "--interval", "0"}, demo_.environment());
  ASSERT_THAT(watch.ReadLineWhere(2, [](const std::string& line) { return line.rfind("zu-identify: watching", 0) == 0; }),
              HasSubstr("watching"));
  constexpr int kRounds = 300;
  std::vector<std::string> added;
  for (int round = 0; round < kRounds; ++round) {
    RunResult edit;
    if (round % 2 == 0) {
      added.push_back("GPIB9::" + std::to_string(round / 2 + 1) + "::INSTR");
      edit = Run(kRsrcid, {"-f", demo_.CacheFile(), "add", "GPIB9", added.back(), "--manufacturer", "Typed"});
    } else {
      edit = Run(kRsrcid, {"-f", demo_.CacheFile(), "identify", "GPIB0::5::INSTR", "--manufacturer", "Tampered"});
    }
    ASSERT_EQ(edit.status, 0) << "round " << round << ": " << edit.err;
    if (round % 50 == 49) {
      // Readable by the cache layer's reader all along, with everything added so far.
      const std::string shown = Shown();
      ASSERT_THAT(shown, HasSubstr("GPIB0::5::INSTR")) << "round " << round;
      for (const std::string& name : added) ASSERT_THAT(shown, HasSubstr(" " + name)) << "round " << round;
    }
  }
  watch.Signal(SIGTERM);
  const std::optional<RunResult> stopped = watch.FinishWithin(std::chrono::seconds(60));
  ASSERT_TRUE(stopped);
  EXPECT_EQ(stopped->status, 0) << stopped->err;
  const std::string rewrites = "updated the identification of GPIB0::5::INSTR\n";
  size_t count = 0;
  for (size_t at = stopped->out.find(rewrites); at != std::string::npos; at = stopped->out.find(rewrites, at + 1))
    ++count;
  std::cout << "zu-identify rewrote the file " << count << " times during " << kRounds << " zu-rsrcid edits\n";
  EXPECT_GT(count, 0u) << "the two never wrote the file at the same time";
  std::string shown = Shown();
  std::string interface9;
  for (const std::string& name : added) ASSERT_THAT(shown, HasSubstr(" " + name));
  const RunResult list = Run(kVisasys, {"list"});
  EXPECT_EQ(list.status, 0) << list.err;
}

}  // namespace
}  // namespace visasys::testing
