// visasys commands that change the system, run as a process on private copies of the demo:
// their output, exit status and what they write to the VISA configuration file.
//
// These need the driver's editing operations. Until a plug-in provides them, they answer
// E_NOTIMPL and a test skips itself with that reason; with a complete plug-in all run.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <filesystem>
#include <algorithm>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "foundation/testing/ChildProcess.h"
#include "foundation/testing/Emulation.h"
#include "foundation/testing/FileContents.h"
#include "foundation/testing/LoopbackListener.h"
#include "host/testing/DemoSystem.h"
#include "kit/ErrnoText.h"
#include "kit/UniqueFd.h"

namespace visasys::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using nlohmann::json;
using zu::testing::ChildOptions;
using zu::testing::RunResult;
using zu::testing::ReadFile;

// The path is set at build time. CopyOfProgramIn expects the program in a bin directory with its
// libraries in a sibling lib directory.
const std::string kProgram = VISASYS_PROGRAM;

// Judged by the text on standard error alone, whatever the exit status, so it relies on the
// program printing the code's name followed by its value in exactly this form.
bool NotProvided(const RunResult& result) {
  return result.err.find("E_NOTIMPL (0x80004001)") != std::string::npos;
}

// A macro and not a function, because GTEST_SKIP returns from the function it stands in, which has
// to be the test body itself. The argument is evaluated twice, so pass a stored result and not a
// call to Run. Use it before the first assertion that needs the edit to have worked.
#define SKIP_UNLESS_PROVIDED(result)                                                      \
  if (NotProvided(result)) GTEST_SKIP() << "the plug-in does not provide this yet: " << (result).err

// GoogleTest constructs the fixture anew for each test, so demo_ starts afresh and the order in
// which the tests run does not matter.
class VisasysEditTest : public ::testing::Test {
 protected:
  RunResult Run(const std::vector<std::string>& args) { return demo_.Run(kProgram, args); }
  // Reads the file again at each call. A stored result is therefore a snapshot, and comparing it
  // with a later call shows whether a command wrote anything.
  std::string Config() { return ReadFile(demo_.ConfigFile()); }
  // Describes one more simulated resource in this test's copy of the rack.
  void Describe(const std::string& yamlLines) {
    // Appended as it stands, so the lines must bring the indentation that continues the end of
    // system.yaml. The stream is a temporary: it is flushed and closed at the end of this
    // statement, before a later Run starts the program.
    std::ofstream(demo_.File("system.yaml"), std::ios::app) << yamlLines;
  }
  // Lists through a new process, so the result shows what was stored and not what an earlier
  // command held in memory. Items are keyed by resource name; two with the same name would
  // collapse into the later one. Output that is not JSON makes the parse throw, which fails the
  // test.
  json Items() {
    const RunResult result = Run({"--json", "list"});
    EXPECT_EQ(result.status, 0) << result.err;
    json byName = json::object();
    const json list = json::parse(result.out);
    for (const json& item : list["items"]) byName[item["name"].get<std::string>()] = item;
    return byName;
  }

  DemoSystem demo_{VISASYS_DEMO_DIR};
};

TEST_F(VisasysEditTest, AliasIsRefusedWhileAnotherHasItThenTakenOverThenRemoved) {
  // The refused request must leave the file byte for byte as it is here.
  const std::string before = Config();
  const RunResult refused = Run({"alias", "GPIB1::3::INSTR", "bench"});
  SKIP_UNLESS_PROVIDED(refused);
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err,
            "visasys: alias 'bench' for GPIB1::3::INSTR: VQ_E_ALREADY_IN_USE (0x8004037B): already used by "
            "GPIB0::7::INSTR; --take-over moves it here\n");
  EXPECT_EQ(Config(), before);

  // Taking an alias over does not leave its former holder without one: GPIB0::7::INSTR goes from
  // bench to bench-1. Both changes have to reach the file and the listing.
  const RunResult taken = Run({"alias", "GPIB1::3::INSTR", "bench", "--take-over"});
  ASSERT_EQ(taken.status, 0) << taken.err;
  EXPECT_EQ(taken.out,
            "GPIB1::3::INSTR: alias bench (taken from GPIB0::7::INSTR, which now has the alias bench-1)\n");
  EXPECT_THAT(Config(), HasSubstr("'bench','GPIB1::3::INSTR'"));
  EXPECT_THAT(Config(), HasSubstr("'bench-1','GPIB0::7::INSTR'"));
  // Not const on purpose: looking up a missing name in a mutable json object yields null, so the
  // comparison fails cleanly, whereas the same lookup on a const object is undefined.
  json items = Items();
  EXPECT_EQ(items["GPIB1::3::INSTR"]["alias"], "bench");
  EXPECT_EQ(items["GPIB0::7::INSTR"]["alias"], "bench-1");

  // By its alias, as a user would.
  const RunResult removed = Run({"alias", "bench", "--remove"});
  ASSERT_EQ(removed.status, 0) << removed.err;
  EXPECT_EQ(removed.out, "GPIB1::3::INSTR: alias removed\n");
  EXPECT_THAT(Config(), Not(HasSubstr("'bench','GPIB1::3::INSTR'")));
  // The empty string shows that the resource is still listed and has merely lost its alias; a
  // resource that had vanished would give null here.
  EXPECT_EQ(Items()["GPIB1::3::INSTR"]["alias"], "");

  // The resource has no alias at this point and counter is not taken from another, hence takenOver
  // is false. The whole document is compared, so an additional member would fail the test as well.
  const RunResult asJson = Run({"--json", "alias", "GPIB1::3::INSTR", "counter"});
  ASSERT_EQ(asJson.status, 0) << asJson.err;
  EXPECT_EQ(json::parse(asJson.out), json({{"name", "GPIB1::3::INSTR"}, {"alias", "counter"}, {"takenOver", false}}));
}

TEST_F(VisasysEditTest, AddTcpipConfiguresTheResourceAndRefusesBadRequests) {
  Describe("  TCPIP0::192.168.10.98::INSTR:\n    state: not-answering\n");
  const RunResult added = Run({"add", "tcpip", "127.0.0.1", "--port", "5025", "--alias", "lab-sock"});
  SKIP_UNLESS_PROVIDED(added);
  ASSERT_EQ(added.status, 0) << added.err;
  EXPECT_EQ(added.out, "added TCPIP0::127.0.0.1::5025::SOCKET (alias lab-sock)\n");
  EXPECT_THAT(Config(), HasSubstr("\"TCPIP0::127.0.0.1::5025::SOCKET\""));
  EXPECT_THAT(Config(), HasSubstr("'lab-sock','TCPIP0::127.0.0.1::5025::SOCKET'"));
  EXPECT_EQ(Items()["TCPIP0::127.0.0.1::5025::SOCKET"]["alias"], "lab-sock");

  // Taken after the successful add, because the refusals build on it: the first repeats that very
  // resource and the fourth asks for its alias again.
  const std::string before = Config();
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // Each case is meant to fail for one reason. 70000 lies above 65535, the highest TCP port. The
  // two alias cases use port 5026, which is not configured yet, so that the alias and not the
  // address is what gets refused.
  const Case refusals[] = {
      {{"127.0.0.1", "--port", "5025"}, "add tcpip TCPIP0::127.0.0.1::5025::SOCKET: VQ_E_ALREADY_IN_USE (0x8004037B)"},
      {{"127.0.0.1", "--port", "70000"}, "add tcpip TCPIP0::127.0.0.1::70000::SOCKET: VQ_E_INVALID_VALUE (0x8004037F)"},
      {{"bad host", "--device", "inst0"}, "VQ_E_INVALID_VALUE (0x8004037F)"},
      {{"127.0.0.1", "--port", "5026", "--alias", "lab-sock"}, "VQ_E_ALREADY_IN_USE (0x8004037B)"},
      {{"127.0.0.1", "--port", "5026", "--alias", "no good"}, "VQ_E_INVALID_ALIAS (0x8004037A)"},
      {{"192.168.10.98"},
       "add tcpip TCPIP0::192.168.10.98::INSTR: VQ_E_INSTRUMENT_OPEN_FAILED (0x80040371): no instrument answers"},
  };
  for (const Case& c : refusals) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    std::vector<std::string> args{"add", "tcpip"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult result = Run(args);
    EXPECT_EQ(result.status, 1);
    EXPECT_THAT(result.err, HasSubstr(c.message));
    // Compared inside the loop so that a failure names the case that wrote. For the alias cases it
    // also proves that the resource is not left behind without its alias.
    EXPECT_EQ(Config(), before);
  }

  // With --device in place of --port the name ends in INSTR and carries the device name, here
  // inst1. This address is already configured as a socket, which does not stand in the way, as the
  // full names differ.
  const RunResult instrument = Run({"--json", "add", "tcpip", "127.0.0.1", "--device", "inst1"});
  ASSERT_EQ(instrument.status, 0) << instrument.err;
  const json item = json::parse(instrument.out);
  EXPECT_EQ(item["name"], "TCPIP0::127.0.0.1::inst1::INSTR");
  EXPECT_EQ(item["kind"], "TCPIP");
}

TEST_F(VisasysEditTest, AddSerialEnetConfiguresThePortOnItsServer) {
  const RunResult added = Run({"add", "serial-enet", "ASRL11::INSTR", "portserver-2", "--alias", "oven"});
  SKIP_UNLESS_PROVIDED(added);
  ASSERT_EQ(added.status, 0) << added.err;
  EXPECT_EQ(added.out, "added ASRL11::INSTR (alias oven)\n");
  // Three separate traces are expected in the file: the port's name, the server it is reached
  // through, and the alias entry.
  EXPECT_THAT(Config(), HasSubstr("\"ASRL11::INSTR\""));
  EXPECT_THAT(Config(), HasSubstr("\"portserver-2\""));
  EXPECT_THAT(Config(), HasSubstr("'oven','ASRL11::INSTR'"));

  // One snapshot serves both refusals below: neither the server in use nor the malformed port name
  // may change the file.
  const std::string before = Config();
  const RunResult sameServer = Run({"add", "serial-enet", "ASRL12::INSTR", "portserver-1"});
  EXPECT_EQ(sameServer.status, 1);
  EXPECT_THAT(sameServer.err, HasSubstr("add serial-enet ASRL12::INSTR on portserver-1: VQ_E_ALREADY_IN_USE"));
  const RunResult badName = Run({"add", "serial-enet", "COM3", "portserver-3"});
  EXPECT_EQ(badName.status, 1);
  EXPECT_THAT(badName.err, HasSubstr("VQ_E_INVALID_VALUE (0x8004037F)"));
  EXPECT_EQ(Config(), before);

  // The port is an item from the configuration alone (its server is not simulated), found
  // by its alias and removed by it.
  const RunResult listed = Run({"list"});
  ASSERT_EQ(listed.status, 0) << listed.err;
  EXPECT_THAT(listed.out, HasSubstr("ASRL11::INSTR"));
  // The alias given when the port was added is enough to find it; the answer names the resource
  // itself.
  const RunResult removed = Run({"remove", "oven"});
  ASSERT_EQ(removed.status, 0) << removed.err;
  EXPECT_EQ(removed.out, "removed ASRL11::INSTR\n");
  EXPECT_THAT(Config(), Not(HasSubstr("ASRL11::INSTR")));
}

TEST_F(VisasysEditTest, RemoveChecksThenRemovesAndRefusesWhatIsNotConfiguredByHand) {
  const std::string name = "TCPIP0::192.168.10.99::inst0::INSTR";
  const std::string before = Config();
  // With --check the command only answers whether removal is possible. The file is compared after
  // both the plain and the JSON form, before the real removal.
  const RunResult check = Run({"remove", name, "--check"});
  SKIP_UNLESS_PROVIDED(check);
  ASSERT_EQ(check.status, 0) << check.err;
  EXPECT_EQ(check.out, name + " can be removed\n");
  const RunResult checkJson = Run({"--json", "remove", name, "--check"});
  ASSERT_EQ(checkJson.status, 0) << checkJson.err;
  EXPECT_EQ(json::parse(checkJson.out), json({{"name", name}, {"removable", true}, {"removed", false}}));
  EXPECT_EQ(Config(), before);

  const RunResult removed = Run({"remove", name});
  ASSERT_EQ(removed.status, 0) << removed.err;
  EXPECT_EQ(removed.out, "removed " + name + "\n");
  EXPECT_THAT(Config(), Not(HasSubstr("192.168.10.99")));
  // The number of resources the demo lists once this one is gone. It has to follow when the demo
  // system gains or loses a resource.
  EXPECT_EQ(Items().size(), 18u);

  // The alias dmm resolves to GPIB0::5::INSTR before the refusal, so the message speaks of the
  // resource name and not of what was typed.
  const RunResult gpib = Run({"remove", "dmm"});
  EXPECT_EQ(gpib.status, 1);
  EXPECT_THAT(gpib.err, HasSubstr("removing GPIB0::5::INSTR: VQ_E_NOT_DELETABLE (0x8004038F)"));
}

TEST_F(VisasysEditTest, SerialSettingsAreTriedOnThePortAndStored) {
  // Data bits and flow control are not given, so they keep their values and still appear in the
  // answer, which states the complete settings.
  const RunResult changed = Run({"serial", "psu", "--baud", "19200", "--parity", "even", "--stop-bits", "2"});
  SKIP_UNLESS_PROVIDED(changed);
  ASSERT_EQ(changed.status, 0) << changed.err;
  EXPECT_EQ(changed.out, "ASRL1::INSTR: 19200 baud, 8 data bits, parity even, 2 stop bits, flow control none\n");
  // The file holds codes, not the words of the command line: parity even is stored as 2 and two
  // stop bits as 20. The trailing 0 in the key names is the index of the port's entry.
  const std::string config = Config();
  EXPECT_THAT(config, HasSubstr("BaudRate0=19200"));
  EXPECT_THAT(config, HasSubstr("Parity0=2"));
  EXPECT_THAT(config, HasSubstr("StopBits0=20"));
  // Without options the command only shows the settings. Getting the same line from a new process
  // proves that the change was stored.
  EXPECT_EQ(Run({"serial", "psu"}).out, changed.out);

  // ASRL2 takes only 9600 and 57600 baud, and no odd parity.
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // Both errors come from the limits of the port, but differ in kind: an unsupported baud rate is
  // an invalid value, while the parity is refused as part of a combination.
  const Case refusals[] = {
      {{"--baud", "19200"}, "VQ_E_INVALID_VALUE (0x8004037F): The resource does not support this baud rate."},
      {{"--parity", "odd"},
       "VQ_E_INVALID_COMBINATION (0x80040380): The resource does not support this combination of parameters."},
  };
  for (const Case& c : refusals) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    std::vector<std::string> args{"serial", "ASRL2::INSTR"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult result = Run(args);
    EXPECT_EQ(result.status, 1);
    EXPECT_THAT(result.err, HasSubstr(c.message));
    // Compared with the file as it was after the change to psu, not with the demo's original.
    EXPECT_EQ(Config(), config);
  }
}

TEST_F(VisasysEditTest, RenameMovesAConfiguredResourceToAnotherHost) {
  std::string port;
  // Declared outside the block because both are needed after the listener is gone, while the
  // command itself has to run inside it.
  RunResult renamed;
  {
    // The new place must answer: a listener on loopback (connections wait in its backlog).
    const zu::testing::LoopbackListener listener(8);
    // The listener's own port number is used, so the new resource name differs from run to run and
    // has to be put together from it.
    port = std::to_string(listener.port());
    renamed = Run({"rename", "TCPIP0::192.168.10.31::5025::SOCKET", "--host", "127.0.0.1", "--port", port});
  }
  const std::string newName = "TCPIP0::127.0.0.1::" + port + "::SOCKET";
  SKIP_UNLESS_PROVIDED(renamed);
  ASSERT_EQ(renamed.status, 0) << renamed.err;
  EXPECT_EQ(renamed.out, "renamed TCPIP0::192.168.10.31::5025::SOCKET to " + newName + "\n");
  EXPECT_THAT(Config(), HasSubstr("\"" + newName + "\""));
  // The old address must be gone: renaming moves the entry and does not add a second one beside
  // it.
  EXPECT_THAT(Config(), Not(HasSubstr("192.168.10.31")));

  const std::string before = Config();
  const RunResult taken = Run({"rename", "TCPIP0::192.168.10.99::inst0::INSTR", "--host", "192.168.10.20"});
  EXPECT_EQ(taken.status, 1);
  EXPECT_THAT(taken.err, HasSubstr("VQ_E_ALREADY_IN_USE (0x8004037B): TCPIP0::192.168.10.20::inst0::INSTR is already configured"));
  EXPECT_EQ(Config(), before);
}

// A loopback port on which nothing listens (bound for a moment to find a free one, then closed).
std::string SilentLoopbackPort() {
  // Returns an empty string when no socket or port can be had; the caller checks for that. The
  // descriptor closes itself on return, which frees the port.
  const kit::UniqueFd probe(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!probe) return {};
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port in address is still 0, which lets the kernel choose one. getsockname then writes the
  // choice back into the same structure, and it runs only after bind has succeeded. The number is
  // in network byte order until ntohs converts it.
  const bool bound = bind(probe.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                     getsockname(probe.get(), reinterpret_cast<sockaddr*>(&address), &length) == 0;
  return bound ? std::to_string(ntohs(address.sin_port)) : std::string();
}

// The expert's check opens the new address; its refusal says which address did not answer,
// and --no-check renames an instrument that is switched off all the same, with a warning.
TEST_F(VisasysEditTest, RenameToAnAddressThatDoesNotAnswerSaysWhichAndNoCheckRenamesAllTheSame) {
  const std::string port = SilentLoopbackPort();
  ASSERT_FALSE(port.empty());
  const std::string old = "TCPIP0::192.168.10.31::5025::SOCKET";
  const std::string newName = "TCPIP0::127.0.0.1::" + port + "::SOCKET";
  const std::string before = Config();

  const RunResult refused = Run({"rename", old, "--host", "127.0.0.1", "--port", port});
  SKIP_UNLESS_PROVIDED(refused);
  EXPECT_EQ(refused.status, 1);
  // The full text is compared, since the address and port in it are what tell the user where
  // nothing answered.
  EXPECT_EQ(refused.err, "visasys: renaming " + old + " to " + newName +
                             ": VQ_E_RESOURCE_NOT_ACCESSIBLE (0x80040375): Could not access the resource. Nothing "
                             "answered at 127.0.0.1 port " + port +
                             "; --no-check renames it all the same (for an instrument that is switched off)\n");
  EXPECT_EQ(Config(), before);
  // For an INSTR resource the message names the device in place of a port. lan-dmm is an alias, so
  // this refusal also covers looking the resource up by it.
  const RunResult instrument = Run({"rename", "lan-dmm", "--host", "127.0.0.1", "--device", "inst7"});
  EXPECT_EQ(instrument.status, 1);
  EXPECT_THAT(instrument.err, HasSubstr("Nothing answered at 127.0.0.1, device inst7; --no-check"));

  const RunResult renamed = Run({"rename", old, "--host", "127.0.0.1", "--port", port, "--no-check"});
  ASSERT_EQ(renamed.status, 0) << renamed.err;
  EXPECT_EQ(renamed.out, "renamed " + old + " to " + newName + "\n");
  // The warning is all that standard error may hold, while the exit status stays 0 and the usual
  // line goes to standard output.
  EXPECT_EQ(renamed.err, "visasys: warning: renaming " + old + " to " + newName +
                             " without checking that anything answers at 127.0.0.1 port " + port + "\n");
  EXPECT_THAT(Config(), HasSubstr("\"" + newName + "\""));
  EXPECT_THAT(Config(), Not(HasSubstr("192.168.10.31")));

  // Without the expert's check, the host still refuses what the check would have refused first.
  const std::string renamedConfig = Config();
  // These end with status 2, not the 1 of a refusal by the expert. No warning may appear either,
  // as it would announce a rename that does not take place.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"rename", newName, "--host", "a b", "--no-check"},
           {"rename", newName, "--host", "127.0.0.1", "--port", "70000", "--no-check"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const RunResult bad = Run(args);
    EXPECT_EQ(bad.status, 2);
    EXPECT_THAT(bad.err, Not(HasSubstr("warning")));
    EXPECT_EQ(Config(), renamedConfig);
  }
}

TEST_F(VisasysEditTest, ImportAppliesExportedSettingsAndReportsEachItem) {
  const std::string file = demo_.File("settings.json");
  // Asserted ahead of the skip because exporting changes nothing and has to work even when the
  // editing operations are not provided.
  ASSERT_EQ(Run({"export", file}).status, 0);
  json document = json::parse(ReadFile(file));
  for (json& item : document["items"]) {
    // Only this item is altered. The other items are imported with the values they already have
    // and still count, which is why the summary below says 3.
    if (item["name"] == "ASRL10::INSTR") item["properties"]["TagBaudRate"] = 19200;
  }
  std::ofstream(file, std::ios::trunc) << document.dump(2);
  const RunResult imported = Run({"import", file});
  SKIP_UNLESS_PROVIDED(imported);
  ASSERT_EQ(imported.status, 0) << imported.err;
  EXPECT_THAT(imported.out, HasSubstr("imported ASRL10::INSTR\n"));
  EXPECT_THAT(imported.out, HasSubstr("imported 3, failed 0, skipped 0\n"));
  EXPECT_THAT(Config(), HasSubstr("BaudRate2=19200"));

  // One snapshot for the three imports that follow: neither failed nor skipped items may touch the
  // file.
  const std::string before = Config();
  const std::string unknown = demo_.File("unknown.json");
  std::ofstream(unknown) << R"({"expert": "zu-visa", "items": [{"name": "ASRL7::INSTR", "properties":
      {"TagInterfaceKind": 5, "TagIsDevice": true, "TagBaudRate": 9600, "TagDataBits": 8,
       "TagParity": 0, "TagStopBits": 10, "TagFlowControl": 0}}]})";
  // A failed item gives status 1, yet the summary still goes to standard output; the reason for
  // the item goes to standard error.
  const RunResult failed = Run({"import", unknown});
  EXPECT_EQ(failed.status, 1);
  EXPECT_THAT(failed.err, HasSubstr("importing ASRL7::INSTR: VQ_E_RESOURCE_NOT_ACCESSIBLE (0x80040375)"));
  EXPECT_THAT(failed.out, HasSubstr("imported 0, failed 1, skipped 0\n"));
  const RunResult failedJson = Run({"--json", "import", unknown});
  EXPECT_EQ(failedJson.status, 1);
  const json report = json::parse(failedJson.out);  // one document: the outcome of each item
  EXPECT_EQ(report["failed"], 1);
  EXPECT_EQ(report["items"][0]["codeName"], "VQ_E_RESOURCE_NOT_ACCESSIBLE");

  // Settings of another expert are skipped, not failed, so the command still ends with status 0.
  const std::string foreign = demo_.File("foreign.json");
  std::ofstream(foreign) << R"({"expert": "another-expert", "items": [{"name": "ASRL1::INSTR"}]})";
  const RunResult skipped = Run({"--json", "import", foreign});
  ASSERT_EQ(skipped.status, 0) << skipped.err;
  EXPECT_EQ(json::parse(skipped.out)["skipped"], 1);
  EXPECT_EQ(Config(), before);
}

// Whether every directory above `path` lets any user through.
bool ReachableByEveryone(const std::string& path) {
  // Walks upwards from the directory that holds the file and stops before the root, which is not
  // examined. For /a/b/c it looks at /a/b and then at /a. The permissions of the file itself are
  // not examined.
  for (std::filesystem::path dir = std::filesystem::absolute(path).parent_path();
       !dir.empty() && dir != dir.root_path(); dir = dir.parent_path()) {
    // For a directory the execute bit is the right to pass through it. One that cannot be examined
    // counts as closed.
    struct stat st;
    if (stat(dir.c_str(), &st) != 0 || (st.st_mode & S_IXOTH) == 0) return false;
  }
  return true;
}

// visasys and the libraries beside it (../lib) copied into `tools`, readable by everyone;
// returns the copied program.
std::string CopyOfProgramIn(const std::filesystem::path& tools) {
  namespace fs = std::filesystem;
  const fs::path program(kProgram);
  // This runs once for each unprivileged case with the same target, so existing directories are
  // fine and the copies below overwrite those of an earlier call.
  fs::create_directories(tools / "bin");
  fs::create_directories(tools / "lib");
  fs::copy_file(program, tools / "bin" / program.filename(), fs::copy_options::overwrite_existing);
  // For a program at build/bin/visasys this is build/lib. Only names ending in .so are taken: a
  // name such as libx.so.1 has the extension .1 and is passed over.
  for (const auto& entry : fs::directory_iterator(program.parent_path().parent_path() / "lib")) {
    if (entry.path().extension() == ".so") {
      fs::copy_file(entry.path(), tools / "lib" / entry.path().filename(),
                    fs::copy_options::overwrite_existing);
    }
  }
  // Set explicitly because the umask of the test process may have removed the rights of others
  // when the directories were made.
  for (const fs::path& dir : {tools, tools / "bin", tools / "lib"}) chmod(dir.c_str(), 0755);
  return (tools / "bin" / program.filename()).string();
}

// A configuration file that the expert cannot read or write back fails every edit with a bare
// E_FAIL; the message then says what is wrong with which file.
TEST_F(VisasysEditTest, AnEditOnABrokenConfigurationFileSaysWhatIsWrongWithIt) {
  const std::string path = demo_.ConfigFile();
  const std::string good = Config();
  // The four letters of Note and 400 more make the 404 characters that the expected message
  // reports.
  std::string longKey = good + "Note" + std::string(400, 'k') + "=" + std::string(400, 'v') + "\n";
  const size_t longKeyLine = static_cast<size_t>(std::count(good.begin(), good.end(), '\n')) + 1;
  struct Case {
    std::string name;
    // Puts the broken object at the path, which the loop has emptied beforehand. A failed ASSERT
    // inside returns from the lambda only; the loop goes on.
    std::function<void()> make;
    std::string problem;  // after "visaconf.ini: "
    // Set for the cases that rest on file permissions, which do not hold root back.
    bool unprivileged = false;
  };
  // The Unicode cases give the length 8 explicitly, because their text contains zero bytes and
  // would otherwise end at the first. Both begin with FF FE; the two zero bytes that follow mark
  // the second as UTF-32.
  const Case cases[] = {
      {"FIFO", [&] { ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); }, path + " is a FIFO, not a regular file"},
      {"directory", [&] { std::filesystem::create_directory(path); }, path + " is a directory, not a regular file"},
      {"UTF-16", [&] { std::ofstream(path, std::ios::binary) << std::string("\xFF\xFE[\0A\0]\0", 8); },
       path + " is UTF-16 text (it starts with a byte-order mark); it must be UTF-8 or ASCII"},
      {"UTF-32", [&] { std::ofstream(path, std::ios::binary) << std::string("\xFF\xFE\0\0[\0\0\0", 8); },
       path + " is UTF-32 text (it starts with a byte-order mark); it must be UTF-8 or ASCII"},
      {"key name too long", [&] { std::ofstream(path, std::ios::binary) << longKey; },
       path + " line " + std::to_string(longKeyLine) +
           " has a key name of 404 characters that cannot be written back"},
      {"link into a directory that refuses new files",
       [&] {
         // The link's own directory lets anyone make files; the one it leads to does not.
         const std::string locked = demo_.File("locked");
         std::filesystem::remove_all(locked);
         ASSERT_EQ(mkdir(locked.c_str(), 0755), 0);
         std::ofstream(locked + "/visaconf.ini", std::ios::binary) << good;
         // The file itself is writable for everyone, so the refusal can only come from its
         // directory. chmod is used because the umask would limit the mode given at creation.
         ASSERT_EQ(chmod((locked + "/visaconf.ini").c_str(), 0666), 0);
         ASSERT_EQ(symlink((locked + "/visaconf.ini").c_str(), path.c_str()), 0);
       },
       "no new file can be made in " + demo_.File("locked") + ", the directory of " + demo_.File("locked") +
           "/visaconf.ini (where " + path + " leads): Permission denied",
       true},
      {"unreadable",
       [&] {
         std::ofstream(path, std::ios::binary) << good;
         ASSERT_EQ(chmod(path.c_str(), 0), 0);
       },
       path + " cannot be read: Permission denied", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears whatever the previous case left, be it a file, a FIFO or a directory. A symbolic link
    // is removed itself, not the file it leads to.
    std::filesystem::remove_all(path);
    c.make();
    ChildOptions options;
    std::string program = kProgram;
    if (c.unprivileged && geteuid() == 0) {
      // Root reads any file: the edit runs as nobody, in a directory it may use, from a copy
      // of the program and its libraries there (the build tree may lie where nobody may look).
      if (zu::testing::RunningUnderEmulation() && !ReachableByEveryone(kProgram)) {
        // Printed by hand and followed by continue, because GTEST_SKIP would leave the whole test
        // and drop the final check on a sound file.
        std::cout << "[ SKIPPED  ] unreadable: under emulation the build tree must be reachable by uid 65534\n";
        continue;
      }
      options.user = 65534;
      const std::filesystem::path dir = std::filesystem::path(path).parent_path();
      // The other user must be able to make files beside the configuration file and to write the
      // cache; otherwise the edit could fail for a reason other than the one under test.
      ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
      ASSERT_EQ(chmod(demo_.CacheFile().c_str(), 0666), 0);
      program = CopyOfProgramIn(dir / "tools");
      demo_.environment()["LD_LIBRARY_PATH"] = (dir / "tools" / "lib").string();
    }
    const RunResult result = demo_.Run(program, {"alias", "GPIB1::3::INSTR", "xyz"}, options);
    // Taken back after the run so that the next case, which may use the program of the build tree,
    // does not load the copied libraries.
    demo_.environment().erase("LD_LIBRARY_PATH");
    SKIP_UNLESS_PROVIDED(result);
    EXPECT_EQ(result.status, 1);
    EXPECT_THAT(result.err, HasSubstr("visasys: alias 'xyz' for GPIB1::3::INSTR: E_FAIL (0x80004005): visaconf.ini: " +
                                      c.problem))
        << result.err;
    // Exactly one line end: the cause belongs in the same line as the error, with nothing printed
    // after it.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  }
  // And a sound file again: the edit is done.
  std::filesystem::remove_all(path);
  std::ofstream(path) << good;
  const RunResult done = Run({"alias", "GPIB1::3::INSTR", "xyz"});
  EXPECT_EQ(done.status, 0) << done.err;
}

// A program that saves the configuration file holds the lock of its directory; one that
// stopped while it saved (halted in a terminal, say) holds it until it goes on. An edit gives
// up after its bounded wait and says who is in the way; once the lock is free it is made.
TEST_F(VisasysEditTest, AnEditWhileAnotherProgramHoldsTheFileSaysSoAndIsMadeOnceItLetsGo) {
  const std::string before = Config();
  // Two pipes keep the processes in step: on up the child reports that it has the lock, on down
  // the test tells it to let go. They are closed on exec, so the programs started by Run do not
  // inherit them.
  int up[2];
  int down[2];
  ASSERT_EQ(pipe2(up, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(down, O_CLOEXEC), 0);
  kit::UniqueFd upRead(up[0]), upWrite(up[1]), downRead(down[0]), downWrite(down[1]);
  const pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    // As `flock DIR sleep` would; the lock goes with the process.
    const int fd = open(demo_.Dir().c_str(), O_RDONLY | O_DIRECTORY);
    // The lock belongs to the directory opened here in the child, so it conflicts with other
    // programs and is released when the child exits. The child leaves through _exit, which keeps
    // it from running the test's destructors on the shared demo directory.
    const bool held = fd >= 0 && flock(fd, LOCK_EX) == 0;
    if (write(upWrite.get(), held ? "h" : "x", 1) != 1) _exit(1);
    char c;
    if (read(downRead.get(), &c, 1) < 0) _exit(1);
    _exit(0);
  }
  // With the test's own writing end closed, a child that dies early shows up as end of file at
  // once, and the read below fails instead of waiting out the 60 seconds.
  upWrite.Reset();
  downRead.Reset();
  struct pollfd p = {upRead.get(), POLLIN, 0};
  char held = 0;
  ASSERT_EQ(poll(&p, 1, 60000), 1);
  ASSERT_EQ(read(upRead.get(), &held, 1), 1);
  ASSERT_EQ(held, 'h');
  const RunResult refused = Run({"alias", "GPIB1::3::INSTR", "xyz"});
  // Read while the lock is still held, to show that the refused edit wrote nothing.
  const std::string during = Config();
  // The child is released and waited for before the result is judged, because the skip below may
  // leave the test and would otherwise leave a process holding the lock.
  ASSERT_EQ(write(downWrite.get(), "g", 1), 1);
  int status = 0;
  ASSERT_EQ(waitpid(holder, &status, 0), holder);
  SKIP_UNLESS_PROVIDED(refused);
  EXPECT_EQ(refused.status, 1);
  EXPECT_THAT(refused.err, HasSubstr("visasys: alias 'xyz' for GPIB1::3::INSTR: E_ACCESSDENIED (0x80070005): "
                                     "visaconf.ini: another program holds " + demo_.ConfigFile()))
      << refused.err;
  EXPECT_EQ(during, before);
  const RunResult done = Run({"alias", "GPIB1::3::INSTR", "xyz"});
  EXPECT_EQ(done.status, 0) << done.err;
}

// A full file system: the save cannot write its new copy, the file stays as it was, and the
// message says why. The file lives on a small file system of the test's own (a mount
// namespace of this test process, which the program inherits).
TEST_F(VisasysEditTest, AnEditOnAFullFileSystemSaysThereIsNoSpaceAndLeavesTheFile) {
  // Making every mount private matters as much as the new namespace: with shared propagation the
  // mount below would also appear outside this process. The second call is made only if the first
  // succeeded, so errno belongs to the one that failed.
  if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    GTEST_SKIP() << "no mount namespace of its own here: " << kit::ErrnoText(errno);
  }
  const std::string full = demo_.File("full");
  ASSERT_EQ(mkdir(full.c_str(), 0755), 0);
  // Small, so that filling it takes little time and memory. The configuration file is copied in
  // while there is still room.
  ASSERT_EQ(mount("tmpfs", full.c_str(), "tmpfs", 0, "size=256k"), 0) << kit::ErrnoText(errno);
  const std::string path = full + "/visaconf.ini";
  std::filesystem::copy_file(demo_.ConfigFile(), path);
  const std::string before = ReadFile(path);
  {
    // Whatever room is left is taken.
    const kit::UniqueFd fd(open((full + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_TRUE(fd.valid());
    const std::string block(4096, 'x');
    // Whole blocks first, until a write fails, then single bytes to use up any remainder smaller
    // than a block.
    while (write(fd.get(), block.data(), block.size()) > 0) {
    }
    while (write(fd.get(), block.data(), 1) > 0) {
    }
  }
  // Points the program at the copy on the full file system. Config() would still read the demo's
  // own file, so this test reads the path directly.
  demo_.environment()["SIMVISA_CONFIG_INI"] = path;
  const RunResult refused = Run({"alias", "GPIB1::3::INSTR", "xyz"});
  // Must be read before the file system is detached, which takes the file away with it. Detaching
  // comes ahead of the skip so that it happens on that path too.
  const std::string after = ReadFile(path);
  umount2(full.c_str(), MNT_DETACH);
  SKIP_UNLESS_PROVIDED(refused);
  EXPECT_EQ(refused.status, 1);
  EXPECT_THAT(refused.err, HasSubstr("visasys: alias 'xyz' for GPIB1::3::INSTR: E_FAIL (0x80004005): visaconf.ini: "
                                     "no space left on the device of " + full))
      << refused.err;
  EXPECT_EQ(after, before);
}

}  // namespace
}  // namespace visasys::testing
