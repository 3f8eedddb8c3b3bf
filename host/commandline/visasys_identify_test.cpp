// zu-identify run as a process on private copies of the demo system, beside the instruments
// zu-siminstr serves (SCPI on a loopback socket, on a pseudo-terminal) and instruments the
// test plays itself: what a pass writes, that an unchanged rack writes nothing, hostile
// answers, files it must not replace, zu-rsrcid editing the same file at the same time, and
// plugging instruments in and out while visasys watch listens, as tools/identify/README.md
// shows it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "foundation/testing/ChildProcess.h"
#include "foundation/testing/Emulation.h"
#include "foundation/testing/FileContents.h"
#include "foundation/testing/ScopedEnv.h"
#include "foundation/testing/ServerProcess.h"
#include "foundation/testing/TempDir.h"
#include "host/testing/DemoSystem.h"
#include "host/testing/LoopbackInstrument.h"
#include "kit/UniqueFd.h"

namespace visasys::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using nlohmann::json;
using zu::testing::ServerProcess;
using Clock = std::chrono::steady_clock;
using zu::testing::ChildOptions;
using zu::testing::ChildProcess;
using zu::testing::RunResult;
using zu::testing::ReadFile;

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
    lines_ = server_->LinesUntil("ready");
    for (const std::string& line : lines_) {
      char name[64] = {}, serve[16] = {}, address[64] = {};
      int port = 0;
      if (std::sscanf(line.c_str(), "instrument %63s %15s %63s %d", name, serve, address, &port) == 4 &&
          std::string(serve) == "tcp")
        ports_[name] = port;
      if (line == "ready") ready_ = true;
    }
  }
  bool ready() const { return ready_; }
  // What it printed up to its ready line.
  const std::vector<std::string>& lines() const { return lines_; }
  int Port(const std::string& name) const { return ports_.count(name) != 0 ? ports_.at(name) : 0; }
  // Stops it as a person unplugging it would: the instruments go away.
  int Stop() { return server_->Stop(); }

 private:
  std::unique_ptr<ServerProcess> server_;
  std::vector<std::string> lines_;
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

  // Unplugged while no zu-identify runs: the serial port leaves the library's list, the
  // socket stays in it but refuses; the next run takes out both, and nothing typed by hand.
  EXPECT_EQ(bench.Stop(), 0);
  const RunResult later = Identify({"--once"});
  EXPECT_EQ(later.status, 1) << later.err;
  EXPECT_THAT(later.out, HasSubstr("removed ASRL5::INSTR from ASRL5\n"));
  EXPECT_THAT(later.out, HasSubstr("removed " + socket + " from TCPIP0\n"));
  EXPECT_THAT(later.out, HasSubstr("removed the identification of ASRL5::INSTR\n"));
  EXPECT_THAT(later.out, Not(HasSubstr("GPIB0::22::INSTR")));
  EXPECT_THAT(Shown(), HasSubstr("interface GPIB0: GPIB0::22::INSTR GPIB0::5::INSTR GPIB0::7::INSTR\n"));
}

// --only asks the names given and nothing else: every other record, and every interface's
// list, stays as the file had it (a whole pass would list the serial ports, PXI and VXI).
TEST_F(VisasysIdentifyTest, OnlyAsksTheNamesGivenAndLeavesTheOtherRecords) {
  const std::string before = Shown();
  const RunResult pass = Identify({"--once", "--json", "--only", "gpib0::5::instr", "--only", "GPIB0::99::INSTR"});
  EXPECT_EQ(pass.status, 1) << pass.err;
  const json report = json::parse(pass.out);
  EXPECT_EQ(report["changes"], json::array({"updated the identification of GPIB0::5::INSTR"}));
  std::vector<std::string> reported;
  for (const json& resource : report["resources"]) {
    reported.push_back(resource["name"].get<std::string>() + " " + resource["error"].get<std::string>());
  }
  EXPECT_EQ(reported, (std::vector<std::string>{"GPIB0::5::INSTR ", "GPIB0::99::INSTR not listed by the VISA library"}));
  EXPECT_EQ(report["resources"][0]["identification"]["firmware"], "A.02.14");
  std::string expected = before;
  const std::string typed = IdentificationLine("GPIB0::5::INSTR", "Quendrix", "QX-34465A", "QX51004417", "3.02");
  ASSERT_NE(expected.find(typed), std::string::npos) << "the demo's file changed: " << before;
  expected.replace(expected.find(typed), typed.size(),
                   IdentificationLine("GPIB0::5::INSTR", "Quendrix", "QX-34465A", "QX51004417", "A.02.14"));
  EXPECT_EQ(Shown(), expected);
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

  ChildProcess identify(kIdentify, {"--once", "--json", "--timeout", "500"}, demo_.environment());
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

// Instruments that never answer, asked one at a time: each query takes its whole time-out, so
// the pass reaches its budget (two time-outs and a second) long before the last of them and
// asks no more; those it did not reach are reported as not known and left as they were, and
// so is one whose open was cut short by the end of the pass (never taken for unplugged).
TEST_F(VisasysIdentifyTest, APassThatRunsOutOfTimeAsksNoMore) {
  std::vector<std::unique_ptr<LoopbackInstrument>> silent;
  std::vector<int> ports;
  for (int i = 0; i < 12; ++i) {
    silent.push_back(std::make_unique<LoopbackInstrument>(LoopbackInstrument::Behaviour::kSilent));
    ports.push_back(silent.back()->port());
  }
  ConfigureSocketsInFile(ports);
  ChildProcess identify(kIdentify, {"--once", "--json", "--timeout", "300", "--parallel", "1"}, demo_.environment());
  const std::optional<RunResult> pass = identify.FinishWithin(std::chrono::seconds(60));
  ASSERT_TRUE(pass) << "the pass did not end";
  ASSERT_EQ(pass->status, 1) << pass->err;
  const json report = json::parse(pass->out);
  size_t asked = 0, notAsked = 0;
  for (const json& resource : report["resources"]) {
    if (resource["name"].get<std::string>().rfind("TCPIP0::127.0.0.1::", 0) != 0) continue;
    if (resource["present"].is_null()) {
      ++notAsked;
      EXPECT_THAT(resource["error"].get<std::string>(), HasSubstr("the pass"));
      EXPECT_THAT(Shown(), Not(HasSubstr(resource["name"].get<std::string>())));
    } else {
      ++asked;
      EXPECT_EQ(resource["present"], true);
      EXPECT_EQ(resource["answered"], false);
    }
  }
  // (1.6 s of budget holds at most six queries of 300 ms.)
  EXPECT_GE(asked, 1u);
  EXPECT_GE(notAsked, 6u);
  // The instruments nobody reached wait for a connection: one that closes at once ends them.
  for (const int port : ports) {
    const kit::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (fd) ::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
  }
}

// The build tree may sit in a directory only its owner can enter (a clone in mktemp -d's):
// a copy of zu-identify, the plug-in and the VISA library, in bin/ and lib/ as built, that an
// unprivileged user can run. Under emulation the wrapper that starts ARM programs and the
// libraries it is told to search (the build tree's, and those unpacked beside it) sit in the
// clone too: they are copied as well, and Wrapper() names the copy of the wrapper.
class ProgramCopyNobodyCanRun {
 public:
  explicit ProgramCopyNobodyCanRun(const zu::testing::TempDir& into) : root_(into.path()) {
    namespace fs = std::filesystem;
    const fs::path built = fs::path(kIdentify).parent_path().parent_path();
    fs::create_directories(root_ / "bin");
    fs::create_directories(root_ / "lib");
    fs::copy_file(kIdentify, root_ / "bin" / "zu-identify", fs::copy_options::overwrite_existing);
    CopyLibraries(built / "lib");
    if (zu::testing::RunningUnderEmulation()) {
      const char* libdirs = std::getenv("ZUVISA_QEMU_LIBDIRS");
      std::string list = libdirs != nullptr ? libdirs : "";
      for (size_t from = 0; from < list.size();) {
        const size_t colon = std::min(list.find(':', from), list.size());
        if (colon > from) CopyLibraries(list.substr(from, colon - from));
        from = colon + 1;
      }
      const char* wrapper = std::getenv("ZUVISA_QEMU_RUN");
      if (wrapper != nullptr && *wrapper != '\0') {
        fs::copy_file(wrapper, root_ / "bin" / "qemu-arm-run", fs::copy_options::overwrite_existing);
        ::chmod((root_ / "bin" / "qemu-arm-run").c_str(), 0755);
      }
    }
    for (const fs::path& folder : {root_, root_ / "bin", root_ / "lib"}) {
      fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
    }
  }

  std::string Program() const { return (root_ / "bin" / "zu-identify").string(); }
  std::string Libraries() const { return (root_ / "lib").string(); }
  std::string Wrapper() const { return (root_ / "bin" / "qemu-arm-run").string(); }

 private:
  // Shared libraries of `dir` (versioned names too), links followed.
  void CopyLibraries(const std::filesystem::path& dir) {
    namespace fs = std::filesystem;
    std::error_code error;
    for (const fs::directory_entry& library : fs::directory_iterator(dir, error)) {
      const std::string name = library.path().filename().string();
      if (name.find(".so") == std::string::npos || !fs::is_regular_file(library.path())) continue;
      fs::copy_file(library.path(), root_ / "lib" / name, fs::copy_options::overwrite_existing);
    }
  }

  std::filesystem::path root_;
};

TEST_F(VisasysIdentifyTest, FilesItMustNotReplaceAreLeftAsTheyWere) {
  struct Case {
    const char* label;
    std::string content;
    bool unwritable;
    std::vector<std::string> args;
    int status;
    std::string message;
    std::string rack = ReadFile(kDemo + "/system.yaml");
  };
  const Case cases[] = {
      {"not XML", "GPIB0::5::INSTR Quendrix QX-34465A\n", false, {"--once"}, 3,
       "is not a resource identification cache file"},
      {"not the format", "<Root><Interfaces><Interface><Resource Name=\"X\"/></Interface></Interfaces></Root>",
       false, {"--once"}, 3, "is not a resource identification cache file"},
      {"a file it cannot write", ReadFile(kDemo + "/rsrcid.xml"), true, {"--once"}, 3, "Failed to open file"},
      {"no plug-in", ReadFile(kDemo + "/rsrcid.xml"), false, {"--once", "--plugin", "/nonexistent.so"}, 5,
       "cannot load the plug-in /nonexistent.so"},
      {"neither --once nor --watch", ReadFile(kDemo + "/rsrcid.xml"), false, {}, 2,
       "zu-identify: error: --once or --watch is required"},
      // A library that cannot list is no empty rack: nothing is taken out of the file.
      {"a rack description the library cannot read", ReadFile(kDemo + "/rsrcid.xml"), false, {"--once"}, 5,
       "cannot list the resources: viFindRsrc: VI_ERROR_INV_SETUP", "resources: [unclosed\n"},
  };
  zu::testing::TempDir programs;
  std::string program = kIdentify;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::ofstream(demo_.CacheFile(), std::ios::trunc) << c.content;
    std::ofstream(demo_.File("system.yaml.new"), std::ios::trunc) << c.rack;
    ASSERT_EQ(std::rename(demo_.File("system.yaml.new").c_str(), demo_.File("system.yaml").c_str()), 0);
    ChildOptions options;
    // Under emulation the program is started through the wrapper these name.
    std::optional<zu::testing::ScopedEnv> wrapper;
    std::optional<zu::testing::ScopedEnv> libdirs;
    if (c.unwritable) {
      // Root writes anyway: that step runs as nobody, who may read the demo but not write it.
      std::filesystem::permissions(std::filesystem::path(demo_.CacheFile()).parent_path(),
                                   std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                       std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                       std::filesystem::perms::others_exec);
      ::chmod(demo_.CacheFile().c_str(), 0644);
      if (::geteuid() == 0) {
        options.user = 65534;
        const ProgramCopyNobodyCanRun copy(programs);
        program = copy.Program();
        demo_.environment()["LD_LIBRARY_PATH"] = copy.Libraries();
        if (zu::testing::RunningUnderEmulation()) {
          wrapper.emplace("ZUVISA_QEMU_RUN", copy.Wrapper());
          libdirs.emplace("ZUVISA_QEMU_LIBDIRS", copy.Libraries());
        }
      } else {
        ::chmod(demo_.CacheFile().c_str(), 0444);
      }
    }
    const FileStamp before = Stamp(demo_.CacheFile());
    const RunResult result = Run(program, c.args, options);
    EXPECT_EQ(result.status, c.status) << result.err;
    EXPECT_THAT(result.err, HasSubstr(c.message));
    EXPECT_TRUE(Stamp(demo_.CacheFile()) == before) << "the file was touched";
    ::chmod(demo_.CacheFile().c_str(), 0644);
    program = kIdentify;
    demo_.environment().erase("LD_LIBRARY_PATH");
  }
}

// The lock protocol keeps two maintainers from losing each other's edits: zu-identify
// rewrites the file as often as it can (zu-rsrcid keeps changing what the meter is said to
// be) while zu-rsrcid adds a name in every other round.
TEST_F(VisasysIdentifyTest, TwoMaintainersAtOnceLoseNoEdit) {
  ChildProcess watch(kIdentify, {"--watch", "--interval", "0"}, demo_.environment());
  ASSERT_THAT(watch.ReadLineWhere(2, [](const std::string& line) { return line.rfind("zu-identify: watching", 0) == 0; }),
              HasSubstr("watching"));
  // Every round starts a process; under emulation a process costs ten times as much.
  const int kRounds = zu::testing::RunningUnderEmulation() ? 100 : 300;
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

bool NoticeOf(const std::string& line, const std::string& kind, const std::string& name) {
  return line.find("  " + kind + "  ") != std::string::npos && line.find(name) != std::string::npos;
}

long long MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Instruments plugged in and out while zu-identify watches the rack and visasys watches the
// plug-in: each change reaches the host as a notice within about an interval. A socket
// instrument of the configuration file is listed by the library whether it runs or not;
// what the cache lists, and so what the notices name, is whether it answers. A serial port
// whose instrument is swapped for another without a gap (the tty link moves to the new one)
// stays listed, and the new serial number is a change.
TEST_F(VisasysIdentifyTest, PluggingInstrumentsInAndOutReachesTheHostAsNotices) {
  const std::string description = demo_.File("bench.yaml");
  int port = 0;
  {
    Bench probe(description, "instruments:\n" + TcpInstrument("fgen", "Quendrix,QX-33522B,QX3300017,4.03"));
    ASSERT_TRUE(probe.ready());
    port = probe.Port("fgen");
  }  // a free port, for the instrument to come back on
  const std::string socket = Socket(port);
  ConfigureSocket(port);
  const std::string link = demo_.File("psu");
  AddSerialPort("ASRL5::INSTR", link);

  ChildProcess watch(kVisasys, {"watch"}, demo_.environment());
  ASSERT_THAT(watch.ReadLineWhere(2, [](const std::string& line) { return line.find("watching") != std::string::npos; }),
              HasSubstr("watching"));
  ChildProcess identify(kIdentify, {"--watch", "--interval", "1"}, demo_.environment());
  ASSERT_THAT(identify.ReadLineWhere(2, [](const std::string& line) { return line.rfind("zu-identify: watching", 0) == 0; }),
              HasSubstr("every 1 s"));
  const auto waitFor = [&](const std::string& kind, const std::string& name) {
    return watch.ReadLineWhere(1, [&](const std::string& line) { return NoticeOf(line, kind, name); },
                               std::chrono::seconds(60));
  };
  const auto serialOf = [&](const std::string& name) {
    const RunResult shown = Run(kVisasys, {"--json", "show", name});
    EXPECT_EQ(shown.status, 0) << shown.err;
    const json item = json::parse(shown.out);
    for (const json& property : item["properties"]) {
      if (property["tag"] == "TagSerialNumber") return property["value"].get<std::string>();
    }
    return std::string("(none)");
  };
  std::vector<std::string> figures;

  Clock::time_point start = Clock::now();
  auto fgen = std::make_unique<Bench>(description, "instruments:\n" + TcpInstrument("fgen", "Quendrix,QX-33522B,QX3300017,4.03", port));
  ASSERT_TRUE(fgen->ready());
  ASSERT_THAT(waitFor("added", socket), HasSubstr(socket));
  figures.push_back("socket in: " + std::to_string(MillisecondsSince(start)) + " ms");
  EXPECT_EQ(serialOf(socket), "QX3300017");

  start = Clock::now();
  EXPECT_EQ(fgen->Stop(), 0);
  ASSERT_THAT(waitFor("removed", socket), HasSubstr(socket));
  figures.push_back("socket out: " + std::to_string(MillisecondsSince(start)) + " ms");
  EXPECT_EQ(serialOf(socket), "");

  // Back on the same port with another serial number: the pass between saw it gone, so it
  // comes back as added, with the new identification.
  start = Clock::now();
  fgen = std::make_unique<Bench>(description, "instruments:\n" + TcpInstrument("fgen", "Quendrix,QX-33522B,QX3300099,4.03", port));
  ASSERT_TRUE(fgen->ready());
  ASSERT_THAT(waitFor("added", socket), HasSubstr(socket));
  figures.push_back("socket in again: " + std::to_string(MillisecondsSince(start)) + " ms");
  EXPECT_EQ(serialOf(socket), "QX3300099");

  start = Clock::now();
  Bench first(demo_.File("psu-a.yaml"), "instruments:\n" + PtyInstrument("psu", link, "Ostrava Instruments,OI-E3631A,OI7001,2.1"));
  ASSERT_TRUE(first.ready());
  ASSERT_THAT(waitFor("added", "ASRL5::INSTR"), HasSubstr("ASRL5::INSTR"));
  figures.push_back("serial in: " + std::to_string(MillisecondsSince(start)) + " ms");
  EXPECT_EQ(serialOf("ASRL5::INSTR"), "OI7001");

  start = Clock::now();
  Bench second(demo_.File("psu-b.yaml"), "instruments:\n" + PtyInstrument("psu", link, "Ostrava Instruments,OI-E3631A,OI7002,2.1"));
  ASSERT_TRUE(second.ready());
  ASSERT_THAT(waitFor("changed", "ASRL5::INSTR"), HasSubstr("ASRL5::INSTR"));
  figures.push_back("serial swapped: " + std::to_string(MillisecondsSince(start)) + " ms");
  EXPECT_EQ(serialOf("ASRL5::INSTR"), "OI7002");
  EXPECT_EQ(first.Stop(), 0);  // the link is the second one's now: it stays

  start = Clock::now();
  EXPECT_EQ(second.Stop(), 0);
  ASSERT_THAT(waitFor("removed", "ASRL5::INSTR"), HasSubstr("ASRL5::INSTR"));
  figures.push_back("serial out: " + std::to_string(MillisecondsSince(start)) + " ms");

  std::string measured = "start or stop to notice, at --interval 1:";
  for (const std::string& figure : figures) measured += " " + figure + ";";
  std::cout << measured << "\n";
  RecordProperty("latency", measured);

  identify.Signal(SIGINT);
  const std::optional<RunResult> stopped = identify.FinishWithin(std::chrono::seconds(60));
  ASSERT_TRUE(stopped);
  EXPECT_EQ(stopped->status, 0);
  EXPECT_THAT(stopped->err, HasSubstr("zu-identify: stopped (Interrupt)"));
  watch.Signal(SIGINT);
  EXPECT_TRUE(watch.FinishWithin(std::chrono::seconds(60)));
}

// The transcript's lines, by terminal ("# terminal N" at the end of a line switches to it):
// commands ("$ ...") and output, with the comment taken off.
struct TerminalLines {
  std::vector<std::string> commands;
  std::vector<std::string> output;
};

std::map<int, TerminalLines> ReadTerminals(const std::string& path, const std::string& name) {
  std::ifstream readme(path);
  std::map<int, TerminalLines> terminals;
  bool inside = false;
  int terminal = 0;
  std::string line;
  while (std::getline(readme, line)) {
    if (line.rfind("<!-- " + name + " transcript", 0) == 0) {
      inside = true;
      continue;
    }
    if (line.rfind("<!-- end of " + name + " transcript", 0) == 0) inside = false;
    if (!inside || line.rfind("    ", 0) != 0) continue;
    line = line.substr(4);
    const size_t comment = line.find("# terminal ");
    if (comment != std::string::npos) {
      terminal = std::atoi(line.c_str() + comment + 11);
      line = line.substr(0, line.find_last_not_of(' ', comment - 1) + 1);
    }
    if (line.rfind("^C", 0) == 0) line = line.substr(2);  // the terminal's echo of Ctrl-C
    if (line.empty()) continue;
    if (line.rfind("$ ", 0) == 0) {
      terminals[terminal].commands.push_back(line.substr(2));
    } else {
      terminals[terminal].output.push_back(line);
    }
  }
  return terminals;
}

// `line` with the run of digits after each `before` replaced by `mask`.
std::string MaskDigitsAfter(std::string line, const std::string& before, const std::string& mask) {
  for (size_t at = line.find(before); at != std::string::npos; at = line.find(before, at + 1)) {
    const size_t start = at + before.size();
    size_t end = start;
    while (end < line.size() && std::isdigit(static_cast<unsigned char>(line[end]))) ++end;
    if (end > start) line.replace(start, end - start, mask);
  }
  return line;
}

// Time stamps, the port the instrument got and the demo's directory differ from run to run.
std::string Masked(std::string line) {
  // "2026-12-30T14:02:11.204Z" at the start of a notice.
  const std::string stamp = "0000-00-00T00:00:00.000Z";
  bool isStamp = line.size() >= stamp.size();
  for (size_t i = 0; isStamp && i < stamp.size(); ++i) {
    isStamp = stamp[i] == '0' ? std::isdigit(static_cast<unsigned char>(line[i])) != 0 : line[i] == stamp[i];
  }
  if (isStamp) line.replace(0, stamp.size(), "TIME");
  line = MaskDigitsAfter(line, "127.0.0.1::", "PORT");
  line = MaskDigitsAfter(line, "tcp 127.0.0.1 ", "PORT");
  const size_t file = line.find("/rsrcid.xml");
  if (file != std::string::npos) {
    const size_t word = line.rfind(' ', file);
    const size_t start = word == std::string::npos ? 0 : word + 1;
    line.replace(start, file - start, "W");
  }
  return line;
}

// The lines `child` prints on `stream` (1 or 2) that the transcript gives for it, in order.
void ExpectLines(ChildProcess& child, int stream, const std::vector<std::string>& expected, const std::string& what) {
  for (const std::string& line : expected) {
    const std::string got = child.ReadLineWhere(stream, [](const std::string&) { return true; }, std::chrono::seconds(60));
    EXPECT_EQ(Masked(got), Masked(line)) << what;
  }
}

// The README's plug-and-unplug session, run on a demo directory left as scripts/demo
// --identify --keep leaves it: the function generator configured on its port, identified in
// the cache file, and stopped.
TEST_F(VisasysIdentifyTest, TheReadmeTranscriptIsWhatPluggingInAndOutGives) {
  std::map<int, TerminalLines> terminals = ReadTerminals(kIdentifyReadme, "identify");
  ASSERT_EQ(terminals.size(), 3u) << "no transcript of three terminals in " << kIdentifyReadme;
  EXPECT_EQ(terminals[1].commands, std::vector<std::string>{"build/bin/zu-identify --watch --interval 1"});
  EXPECT_EQ(terminals[2].commands, std::vector<std::string>{"build/bin/visasys watch"});
  EXPECT_EQ(terminals[3].commands, std::vector<std::string>{"build/bin/zu-siminstr $W/siminstr.yaml"});

  // The demo's instrument, on a port of its own that stays its own.
  std::string fgen = ReadFile(kDemo + "/siminstr.yaml");
  int port = 0;
  {
    Bench probe(demo_.File("siminstr.yaml"), fgen);
    ASSERT_TRUE(probe.ready());
    port = probe.Port("fgen");
    ASSERT_EQ(Run(kVisasys, {"add", "tcpip", "127.0.0.1", "--port", std::to_string(port), "--alias", "fgen"}).status, 0);
    ASSERT_EQ(Identify({"--once"}).status, 1);
  }
  const size_t at = fgen.find("    port: 0\n");
  ASSERT_NE(at, std::string::npos) << "the demo's instrument changed";
  fgen.replace(at, 12, "    port: " + std::to_string(port) + "\n");

  // Terminal 1: the first pass (the instrument went with the demo), the watching line, then
  // what plugging in and unplugging changed.
  const std::vector<std::string>& service = terminals[1].output;
  const auto watching = std::find_if(service.begin(), service.end(), [](const std::string& line) {
    return line.rfind("zu-identify: watching", 0) == 0;
  });
  ASSERT_NE(watching, service.end());
  const std::vector<std::string> firstPass(service.begin(), watching);
  const auto unplugged = std::find_if(watching + 1, service.end(), [](const std::string& line) {
    return line.rfind("removed", 0) == 0;
  });
  const std::vector<std::string> pluggedInChanges(watching + 1, unplugged);
  const std::vector<std::string> unpluggedChanges(unplugged, service.end());
  const std::vector<std::string>& notices = terminals[2].output;
  ASSERT_EQ(notices.size(), 3u) << "the watching line, an added and a removed notice";

  ChildProcess identify(kIdentify, {"--watch", "--interval", "1"}, demo_.environment());
  ExpectLines(identify, 1, firstPass, "zu-identify's first pass");
  ExpectLines(identify, 2, {*watching}, "zu-identify watching");
  ChildProcess watch(kVisasys, {"watch"}, demo_.environment());
  ExpectLines(watch, 2, {notices[0]}, "visasys watch");
  {
    Bench bench(demo_.File("siminstr.yaml"), fgen);
    ASSERT_TRUE(bench.ready());
    ASSERT_EQ(bench.lines().size(), terminals[3].output.size());
    for (size_t i = 0; i < bench.lines().size(); ++i)
      EXPECT_EQ(Masked(bench.lines()[i]), Masked(terminals[3].output[i])) << "zu-siminstr";
    ExpectLines(identify, 1, pluggedInChanges, "zu-identify, the instrument plugged in");
    ExpectLines(watch, 1, {notices[1]}, "the notice of the instrument plugged in");
  }
  ExpectLines(identify, 1, unpluggedChanges, "zu-identify, the instrument unplugged");
  ExpectLines(watch, 1, {notices[2]}, "the notice of the instrument unplugged");
  identify.Signal(SIGINT);
  watch.Signal(SIGINT);
  EXPECT_TRUE(identify.FinishWithin(std::chrono::seconds(60)));
  EXPECT_TRUE(watch.FinishWithin(std::chrono::seconds(60)));
}

}  // namespace
}  // namespace visasys::testing
