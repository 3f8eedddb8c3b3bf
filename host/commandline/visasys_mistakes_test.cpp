// visasys answering a user's mistakes, run as a process on private copies of the demo: a
// misspelt command or option, arguments in the wrong order, refused serial settings and
// TCP/IP addresses, an instrument that is configured but switched off. Each answer says what
// was meant or what is taken, and a refusal changes nothing.
#include <algorithm>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "foundation/testing/ChildProcess.h"
#include "foundation/testing/FileContents.h"
#include "host/testing/DemoSystem.h"

namespace visasys::testing {
namespace {

using ::testing::HasSubstr;
using zu::testing::ReadFile;
using zu::testing::RunResult;

const std::string kProgram = VISASYS_PROGRAM;

// A configured socket where nothing listens: an instrument switched off.
const std::vector<std::string> kSwitchedOff = {"add", "tcpip", "127.0.0.1", "--port", "5025", "--alias", "fg"};

// One row of the table: a command line that must fail, with the exact exit status and the texts
// its answer must hold. A row with an empty before starts from the untouched demo.
struct Mistake {
  std::vector<std::string> before;  // a command run first, if any
  std::vector<std::string> args;
  int status;
  std::vector<std::string> said;  // each on standard error
};

// Each row gets its own DemoSystem, so an item added by one row's before cannot clash with the
// next row's alias or address, and rows can be added or reordered freely.
TEST(VisasysMistakesTest, EachMistakeIsAnsweredWithWhatWasMeantAndChangesNothing) {
  // The statuses tell kinds of refusal apart: 2 where the command line itself is turned down, 1
  // where the port or the existing configuration refuses, 4 for a name that is not known, 7 for an
  // instrument that is configured but not present. The two add rows with alias dmm differ on
  // purpose: port 5025 repeats the item from before, so both clashes must be told in one answer,
  // while 5026 is free and leaves only the alias clash.
  const Mistake mistakes[] = {
      {{}, {"lsit"}, 2, {"unknown command 'lsit' (did you mean 'list'?"}},
      {{}, {"shwo", "dmm"}, 2, {"did you mean 'show'?"}},
      {{}, {"frobnicate"}, 2, {"unknown command 'frobnicate' (commands: list"}},
      {{}, {"serial", "psu", "--baud-rate", "12345"}, 2, {"--baud-rate (did you mean '--baud'?)"}},
      {{}, {"--jsno", "list"}, 2, {"unknown option '--jsno' (did you mean '--json'?)"}},
      {{}, {"add", "serial", "ASRL5::INSTR"}, 2, {"serial ports are not added, they are found"}},
      {{}, {"add", "tcpp", "127.0.0.1"}, 2, {"did you mean 'tcpip'?"}},
      {{}, {"alias", "bench", "GPIB1::3::INSTR"}, 2, {"did you mean: visasys alias GPIB1::3::INSTR bench"}},
      {kSwitchedOff, {"query", "*IDN?", "fg"}, 2, {"did you mean: visasys query fg '*IDN?'"}},
      {{}, {"write", "OUTP ON", "psu"}, 2, {"did you mean: visasys write psu 'OUTP ON'"}},
      {{},
       {"serial", "psu", "--baud", "12345"},
       1,
       {"The resource does not support this baud rate. The port refuses baud rate 12345; it takes 9600, 19200, "
        "38400, 57600 or 115200"}},
      {{},
       {"serial", "ASRL2::INSTR", "--parity", "odd"},
       1,
       {"The resource does not support this combination of parameters. The port refuses parity odd; it takes "
        "none or even."}},
      {kSwitchedOff,
       {"add", "tcpip", "127.0.0.1", "--port", "5025", "--alias", "dmm"},
       1,
       {"TCPIP0::127.0.0.1::5025::SOCKET is already configured, and the alias dmm is already used by GPIB0::5::INSTR"}},
      {{}, {"add", "tcpip", "127.0.0.1", "--port", "5026", "--alias", "dmm"}, 1, {"the alias dmm is already used by GPIB0::5::INSTR"}},
      {{}, {"add", "tcpip", "127.0.0.1", "--port", "0"}, 2, {"the port must be 1 to 65535"}},
      {{}, {"add", "tcpip", "TCPIP0::127.0.0.1::5025::SOCKET", "--port", "5025"}, 2, {"is a resource name"}},
      {{}, {"add", "tcpip", "::1", "--port", "5025"}, 2, {"'::1' is an IPv6 address", "give an IPv4 address"}},
      {{}, {"add", "tcpip", "[::1]", "--port", "5025"}, 2, {"is an IPv6 address"}},
      {kSwitchedOff, {"query", "fg", "*IDN?"}, 7, {"'fg' (TCPIP0::127.0.0.1::5025::SOCKET) is configured but not present"}},
      {{}, {"query", "nothing", "*IDN?"}, 4, {"see 'visasys list'"}},
  };
  for (const Mistake& m : mistakes) {
    // Names the failing row by its arguments, since all rows share the same expectations.
    SCOPED_TRACE(::testing::PrintToString(m.args));
    DemoSystem demo{VISASYS_DEMO_DIR};
    if (!m.before.empty()) {
      // A failed setup ends the whole test, because the answer that follows would be about a
      // different situation.
      ASSERT_EQ(demo.Run(kProgram, m.before).status, 0);
    }
    // Read after the setup command, so that the item it adds counts as part of the starting state
    // and only the mistaken command can cause a difference.
    const std::string config = ReadFile(demo.ConfigFile());
    const RunResult result = demo.Run(kProgram, m.args);
    EXPECT_EQ(result.status, m.status) << result.err;
    for (const std::string& text : m.said) EXPECT_THAT(result.err, HasSubstr(text));
    // The first newline must also be the last character. With empty output both sides wrap to the
    // same largest value and compare equal, so each row needs at least one text in said to prove
    // that something was written.
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << "one line";
    EXPECT_EQ(ReadFile(demo.ConfigFile()), config);
  }
}

TEST(VisasysMistakesTest, WhatTheUserMeantIsDone) {
  struct Meant {
    std::vector<std::string> before;
    std::vector<std::string> args;
    // The whole of standard output, compared for equality, so the final newline belongs to it.
    std::string out;
  };
  const Meant cases[] = {
      {{}, {"add", "tcpip", "TCPIP0::127.0.0.1::5030::SOCKET"}, "added TCPIP0::127.0.0.1::5030::SOCKET\n"},
      {kSwitchedOff,
       {"rename", "fg", "--port", "45502", "--no-check"},
       "renamed TCPIP0::127.0.0.1::5025::SOCKET to TCPIP0::127.0.0.1::45502::SOCKET\n"},
  };
  for (const Meant& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    DemoSystem demo{VISASYS_DEMO_DIR};
    if (!c.before.empty()) {
      ASSERT_EQ(demo.Run(kProgram, c.before).status, 0);
    }
    const RunResult result = demo.Run(kProgram, c.args);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, c.out);
  }
}

// Items from the cache must be merged into the sorted list, not appended after the configured
// ones.
TEST(VisasysMistakesTest, ListHasTheItemsOnlyTheCacheKnowsInTheirPlaces) {
  DemoSystem demo{VISASYS_DEMO_DIR};
  const RunResult result = demo.Run(kProgram, {"--json", "list"});
  ASSERT_EQ(result.status, 0) << result.err;
  const nlohmann::json list = nlohmann::json::parse(result.out);
  std::vector<std::string> names;
  for (const nlohmann::json& item : list["items"]) names.push_back(item["name"]);
  // The count belongs to the demo's data and changes when an instrument is added there.
  ASSERT_EQ(names.size(), 19u);
  // GPIB0::22::INSTR and GPIB1::9::2::INSTR are in the cache file alone.
  std::vector<std::string> sorted = names;
  // The order is plain character order, not numeric: GPIB0::22::INSTR comes before GPIB0::5::INSTR
  // because '2' is less than '5'.
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(names, sorted);
  // Gives the position of a name, or names.size() when it is not there.
  const auto at = [&](const std::string& name) { return std::find(names.begin(), names.end(), name) - names.begin(); };
  EXPECT_EQ(at("GPIB0::22::INSTR") + 1, at("GPIB0::5::INSTR"));
  EXPECT_EQ(at("GPIB1::3::INSTR") + 1, at("GPIB1::9::2::INSTR"));
}

TEST(VisasysMistakesTest, ARackDescriptionThatIsNotThereIsToldOnce) {
  DemoSystem demo{VISASYS_DEMO_DIR};
  const std::string missing = demo.File("no-such-system.yaml");
  // The environment is kept in demo and applies to the runs that follow, which lets the same demo
  // be run again with another value below.
  demo.environment()["SIMVISA_SYSTEM"] = missing;
  const RunResult result = demo.Run(kProgram, {"list"});
  // A missing description is a warning only: the list is still given and the command succeeds.
  EXPECT_EQ(result.status, 0) << result.err;
  // Equality with the full text, rather than a search in it, is what catches a warning printed
  // twice.
  EXPECT_EQ(result.err, "visasys: warning: SIMVISA_SYSTEM names " + missing +
                            ", which cannot be read (No such file or directory): the stand-in VISA library finds "
                            "none of its simulated instruments, so every item is absent\n");
  demo.environment()["SIMVISA_SYSTEM"] = demo.File("system.yaml");
  // With a path that can be read the same demo gives no warning, so the message depends on the
  // current value and nothing is left over from the first run.
  EXPECT_EQ(demo.Run(kProgram, {"list"}).err, "");
}

}  // namespace
}  // namespace visasys::testing
