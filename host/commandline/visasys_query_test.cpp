// visasys query run as a process: messages to a loopback socket instrument started by the
// test and to the demo's simulated instrument, by name and by alias, with each termination;
// answers as text and JSON; instruments that stay silent or never end; names the VISA library
// does not know; the transcript of host/README.md, and that of the project's README for the
// demo's real instrument (zu-siminstr on loopback).
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "foundation/testing/ChildProcess.h"
#include "foundation/testing/FileContents.h"
#include "foundation/testing/ServerProcess.h"
#include "host/testing/DemoSystem.h"
#include "host/testing/LoopbackInstrument.h"
#include "host/testing/ReadmeTranscript.h"

namespace visasys::testing {
namespace {

using ::testing::HasSubstr;
using nlohmann::json;
using Behaviour = LoopbackInstrument::Behaviour;
using zu::testing::RunResult;
using zu::testing::ReadFile;

const std::string kProgram = VISASYS_PROGRAM;
const std::string kDemo = VISASYS_DEMO_DIR;
const std::string kReadme = VISASYS_README;
const std::string kProjectReadme = VISASYS_PROJECT_README;

class VisasysQueryTest : public ::testing::Test {
 protected:
  RunResult Run(const std::vector<std::string>& args) { return demo_.Run(kProgram, args); }

  // The demo's configuration file with one more alias.
  void AddAlias(const std::string& alias, const std::string& resource) {
    std::string ini = ReadFile(demo_.ConfigFile());
    const std::string count = "NumAliases=6\n";
    const size_t at = ini.find(count);
    ASSERT_NE(at, std::string::npos) << "the demo's configuration file changed";
    ini.replace(at, count.size(),
                "NumAliases=7\nAlias6=\"'" + alias + "','" + resource + "'\"\n");
    std::ofstream(demo_.ConfigFile(), std::ios::trunc) << ini;
  }

  DemoSystem demo_{kDemo};
};

// What the instrument receives for each termination, and what is printed of its answer: the
// termination is taken off, control characters are escaped.
TEST_F(VisasysQueryTest, ASocketInstrumentGetsTheTextWithItsTerminationAndTheAnswerIsPrinted) {
  struct Case {
    std::vector<std::string> options;
    char requestEnd;
    std::string received;
    std::string reply;
    std::string printed;
  } cases[] = {
      {{}, '\n', "*IDN?\n", "Loopback,Echo,7,1.0\n", "Loopback,Echo,7,1.0\n"},
      {{"--termination", "lf"}, '\n', "*IDN?\n", "A\n", "A\n"},
      {{"--termination", "cr"}, '\r', "*IDN?\r", "B\r", "B\n"},
      {{"--termination", "crlf"}, '\n', "*IDN?\r\n", "C\r\n", "C\n"},
      // A carriage return before a lone newline is part of the answer.
      {{"--termination", "lf"}, '\n', "*IDN?\n", "D\r\n", "D\\r\n"},
      {{}, '\n', "*IDN?\n", "tab\there\x1b[2J\n", "tab\\there\\x1b[2J\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.received + " / " + c.reply);
    LoopbackInstrument instrument(Behaviour::kAnswer, c.reply, c.requestEnd);
    std::vector<std::string> args{"query", instrument.Resource(), "*IDN?"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const RunResult result = Run(args);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, c.printed);
    EXPECT_EQ(instrument.Finish(), c.received);
  }
}

// An alias of the configuration file names the socket; JSON carries the answer as it is and
// the resource the alias stands for.
TEST_F(VisasysQueryTest, AnAliasReachesTheSocketAndJsonHasTheAnswerAsItIs) {
  LoopbackInstrument instrument(Behaviour::kAnswer, "V\t1.5\n");
  AddAlias("echo", instrument.Resource());
  const RunResult result = Run({"--json", "query", "Echo", "MEAS?"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  const nlohmann::ordered_json document = nlohmann::ordered_json::parse(result.out);
  std::vector<std::string> keys;
  for (const auto& item : document.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"name", "resource", "sent", "answer"}));
  EXPECT_EQ(document["name"], "Echo");
  EXPECT_EQ(document["resource"], instrument.Resource());
  EXPECT_EQ(document["sent"], "MEAS?");
  EXPECT_EQ(document["answer"], "V\t1.5");
  EXPECT_EQ(instrument.Finish(), "MEAS?\n");
}

// The demo's simulated instrument answers by alias and by name; without a termination its
// answer ends at END and keeps its newline.
TEST_F(VisasysQueryTest, TheSimulatedInstrumentAnswersItsDialoguesByAliasAndByName) {
  struct Case {
    std::vector<std::string> args;
    std::string printed;
  } cases[] = {
      {{"query", "dmm", "*idn?"}, "Quendrix,QX-34465A,QX51004417,A.02.14\n"},
      // It ends its answers with LF alone.
      {{"query", "gpib0::5", "MEAS:VOLT:DC?", "--termination", "crlf"}, "+1.234500E+00\n"},
      {{"query", "DMM", "*IDN?", "--termination", "none"},
       "Quendrix,QX-34465A,QX51004417,A.02.14\\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1] + " " + c.args[2]);
    const RunResult result = Run(c.args);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, c.printed);
  }
}

// An instrument that never answers, and one that sends without end: each query ends, with
// status 1 and the reason.
TEST_F(VisasysQueryTest, SilentAndEndlessInstrumentsEndTheQueryWithStatus1) {
  {
    LoopbackInstrument silent(Behaviour::kSilent);
    const RunResult result = Run({"query", silent.Resource(), "*IDN?", "--timeout", "300"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "visasys: query '" + silent.Resource() +
                              "': viRead: VI_ERROR_TMO (0xBFFF0015): Timeout expired before "
                              "operation completed\n");
    EXPECT_EQ(silent.Finish(), "*IDN?\n");
  }
  {
    LoopbackInstrument endless(Behaviour::kFlood);
    const RunResult result = Run({"--json", "query", endless.Resource(), "*IDN?"});
    EXPECT_EQ(result.status, 1);
    EXPECT_THAT(result.err, HasSubstr("viRead: the answer is longer than 1048576 bytes"));
    const json report = json::parse(result.out);
    EXPECT_EQ(report["error"]["status"], 1);
    endless.Finish();
  }
}

// Names the library does not know, or that are no names: status 4; bad options: status 2; a
// plug-in that cannot be loaded: status 3.
TEST_F(VisasysQueryTest, UnknownNamesBadOptionsAndAMissingPluginGiveTheirStatuses) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message;
  } cases[] = {
      {{"query", "GPIB0::9::INSTR", "*IDN?"}, 4,
       "viOpen: VI_ERROR_RSRC_NFOUND (0xBFFF0011): Insufficient location information or "
       "resource not present in the system; see 'visasys list' for the names and aliases"},
      {{"query", "no-such-alias", "*IDN?"}, 4, "viOpen: VI_ERROR_RSRC_NFOUND (0xBFFF0011)"},
      {{"query", "GPIB0::5 ::INSTR", "*IDN?"}, 4, "viOpen: VI_ERROR_INV_RSRC_NAME (0xBFFF0012)"},
      {{"query", "dmm", "*IDN?", "--termination", "tab"}, 2, "--termination"},
      {{"query", "dmm", "*IDN?", "--timeout", "3600001"}, 2, "--timeout"},
      {{"query", "dmm"}, 2, "TEXT"},
      {{"query", "dmm", "*IDN?", "--plugin", "/nonexistent/libzuVISAsys.so"}, 3,
       "cannot load the plug-in /nonexistent/libzuVISAsys.so"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    const RunResult result = Run(c.args);
    EXPECT_EQ(result.status, c.status) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_THAT(result.err, HasSubstr(c.message));
  }

  const RunResult result = Run({"--json", "query", "GPIB0::9::INSTR", "*IDN?"});
  EXPECT_EQ(result.status, 4);
  const json error = json::parse(result.out)["error"];
  EXPECT_EQ(error["what"], "query 'GPIB0::9::INSTR': viOpen");
  EXPECT_EQ(error["status"], 4);
  EXPECT_EQ(error["code"], "0xBFFF0011");
  EXPECT_EQ(error["codeName"], "VI_ERROR_RSRC_NFOUND");
  EXPECT_THAT(error["detail"].get<std::string>(), HasSubstr("not present in the system"));
  EXPECT_EQ("visasys: " + error["message"].get<std::string>() + "\n", result.err);
}

// Each command of the README's transcript, run on the demo: its output (standard output, then
// standard error) and its exit status are as shown.
TEST_F(VisasysQueryTest, TheReadmeTranscriptIsWhatTheDemoAnswers) {
  ASSERT_TRUE(std::ifstream(kReadme)) << kReadme;
  const std::vector<TranscriptStep> steps = ReadmeTranscript(kReadme, "query");
  ASSERT_GE(steps.size(), 4u) << "no transcript in " << kReadme;
  for (const TranscriptStep& step : steps) {
    SCOPED_TRACE(step.args.back());
    const RunResult result = Run(step.args);
    EXPECT_EQ(result.status, step.status) << result.err;
    EXPECT_EQ(result.out + result.err, step.expected);
  }
}

// The project README's loopback transcript, run as scripts/demo sets it up: zu-siminstr serves
// demo/siminstr.yaml on a free port (port 0, read from its ready line), entered with the alias
// fgen through visasys add; the README shows the port 40213 where this run has its own.
TEST_F(VisasysQueryTest, TheLoopbackTranscriptIsWhatTheDemosRealInstrumentAnswers) {
#ifndef VISASYS_SIMINSTR_PROGRAM
  GTEST_SKIP() << "zu-siminstr is not built in this tree";
#else
  const std::string log = demo_.File("siminstr.log");
  zu::testing::ServerProcess server(VISASYS_SIMINSTR_PROGRAM, {"--log", log, kDemo + "/siminstr.yaml"},
                                    demo_.File("siminstr.err"));
  const std::vector<std::string> lines = server.LinesUntil("ready");
  ASSERT_EQ(lines.size(), 2u) << "zu-siminstr did not get ready: " << ReadFile(demo_.File("siminstr.err"));
  const std::string prefix = "instrument fgen tcp 127.0.0.1 ";
  ASSERT_EQ(lines[0].rfind(prefix, 0), 0u) << lines[0];
  const std::string port = lines[0].substr(prefix.size());
  const RunResult added = Run({"add", "tcpip", "127.0.0.1", "--port", port, "--alias", "fgen"});
  ASSERT_EQ(added.status, 0) << added.err;

  const std::vector<TranscriptStep> steps = ReadmeTranscript(kProjectReadme, "loopback");
  ASSERT_GE(steps.size(), 4u) << "no loopback transcript in " << kProjectReadme;
  for (const TranscriptStep& step : steps) {
    SCOPED_TRACE(step.args.back());
    std::string expected = step.expected;
    for (size_t at; (at = expected.find("::40213::")) != std::string::npos;) {
      expected.replace(at, 9, "::" + port + "::");
    }
    const RunResult result = Run(step.args);
    EXPECT_EQ(result.status, step.status) << result.err;
    EXPECT_EQ(result.out + result.err, expected);
  }
  // The queries reached the instrument over its socket.
  EXPECT_EQ(server.Stop(), 0);
  EXPECT_THAT(ReadFile(log), HasSubstr("fgen tcp 127.0.0.1:"));
  EXPECT_THAT(ReadFile(log), HasSubstr("\"*IDN?\" -> \"Quendrix,QX-33522B,QX3300017,4.03\""));
#endif
}

}  // namespace
}  // namespace visasys::testing
