// visasys query run as a process: messages to a loopback socket instrument started by the
// test and to the demo's simulated instrument, by name and by alias, with each termination;
// answers as text and JSON; instruments that stay silent or never end; names the VISA library
// does not know; and the transcript of the README.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "host/testing/DemoSystem.h"
#include "host/testing/LoopbackInstrument.h"

namespace visasys::testing {
namespace {

using ::testing::HasSubstr;
using nlohmann::json;
using Behaviour = LoopbackInstrument::Behaviour;

const std::string kProgram = VISASYS_PROGRAM;
const std::string kDemo = VISASYS_DEMO_DIR;
const std::string kReadme = VISASYS_README;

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

// The README's words for a command: split at blanks, single quotes keep a word whole.
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  bool quoted = false, any = false;
  for (char c : line) {
    if (c == '\'') {
      quoted = !quoted;
      any = true;
    } else if (c == ' ' && !quoted) {
      if (any) words.push_back(word);
      word.clear();
      any = false;
    } else {
      word += c;
      any = true;
    }
  }
  if (any) words.push_back(word);
  return words;
}

// Each command of the README's transcript, run on the demo: its output (standard output, then
// standard error) and its exit status are as shown.
TEST_F(VisasysQueryTest, TheReadmeTranscriptIsWhatTheDemoAnswers) {
  std::ifstream readme(kReadme);
  ASSERT_TRUE(readme) << kReadme;
  struct Step {
    std::vector<std::string> args;
    std::string expected;
    int status = 0;
  };
  std::vector<Step> steps;
  bool inside = false;
  std::string line;
  const std::string prompt = "    $ build/bin/visasys ";
  while (std::getline(readme, line)) {
    if (line.rfind("<!-- query transcript", 0) == 0) {
      inside = true;
    } else if (line.rfind("<!-- end of query transcript", 0) == 0) {
      inside = false;
    } else if (inside && line.rfind(prompt, 0) == 0) {
      steps.push_back(Step{Words(line.substr(prompt.size())), "", 0});
    } else if (inside && !steps.empty() && line.rfind("    (exit status ", 0) == 0) {
      steps.back().status = std::stoi(line.substr(17));
    } else if (inside && !steps.empty() && line.rfind("    ", 0) == 0) {
      steps.back().expected += line.substr(4) + "\n";
    }
  }
  ASSERT_GE(steps.size(), 4u) << "no transcript in " << kReadme;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.args.back());
    const RunResult result = Run(step.args);
    EXPECT_EQ(result.status, step.status) << result.err;
    EXPECT_EQ(result.out + result.err, step.expected);
  }
}

}  // namespace
}  // namespace visasys::testing
