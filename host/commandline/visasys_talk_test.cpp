// visasys write, read and the answer forms of query and read (--binary, --hex, --raw) run as
// processes: against the demo's simulated instrument (with dialogues added to the copy's
// system.yaml for blocks that end with END, malformed and short ones) and against loopback
// socket instruments the test starts (a block of 1 MB, an instrument that speaks without being
// asked). Then `visasys shell`, driven through a pipe and through a real pseudo-terminal.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <random>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "foundation/testing/ChildProcess.h"
#include "foundation/testing/FileContents.h"
#include "host/testing/DemoSystem.h"
#include "host/testing/LoopbackInstrument.h"
#include "host/testing/PtyProcess.h"
#include "host/testing/ReadmeTranscript.h"
#include "host/testing/TranscriptRun.h"

namespace visasys::testing {
namespace {

using ::testing::HasSubstr;
using Behaviour = LoopbackInstrument::Behaviour;
using zu::testing::ReadFile;
using zu::testing::RunResult;

const std::string kProgram = VISASYS_PROGRAM;
const std::string kDemo = VISASYS_DEMO_DIR;
const std::string kReadme = VISASYS_README;

// Bytes of every value, newlines and '#' among them.
std::string BlockData(size_t size) {
  std::mt19937 random(20270102);
  std::string data(size, '\0');
  for (char& byte : data) byte = static_cast<char>(random() & 0xFF);
  return data;
}

void Replace(std::string& text, const std::string& from, const std::string& to) {
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
}

class VisasysTalkTest : public ::testing::Test {
 protected:
  VisasysTalkTest() {
    // The simulated instrument answers r and a newline, with END.
    std::string system = ReadFile(demo_.File("system.yaml"));
    const std::string anchor = "        r: \"+1.234500E+00\"\n";
    const size_t at = system.find(anchor);
    EXPECT_NE(at, std::string::npos) << "the demo's system.yaml changed";
    system.insert(at + anchor.size(),
                  "      - q: \"WAV?\"\n        r: \"#0AB\\tC#D\"\n"
                  "      - q: \"BAD?\"\n        r: \"#x12\"\n"
                  "      - q: \"SHORT?\"\n        r: \"#19abc\"\n"
                  "      - q: \"OUTP ON\"\n");
    std::ofstream(demo_.File("system.yaml"), std::ios::trunc) << system;
  }

  RunResult Run(const std::vector<std::string>& args) { return demo_.Run(kProgram, args); }

  // visasys with standard input from a file that holds `input`.
  RunResult RunWithInput(const std::vector<std::string>& args, const std::string& input) {
    std::ofstream(demo_.File("input")) << input;
    std::vector<std::string> words{"-c", "exec \"$@\" < \"$0\"", demo_.File("input")};
    for (const std::string& word : zu::testing::ProgramArgv(kProgram, args)) words.push_back(word);
    zu::testing::ChildOptions options;
    options.native = true;
    return demo_.Run("/bin/sh", words, options);
  }

  DemoSystem demo_{kDemo};
};

struct TalkCase {
  const char* what;
  std::vector<std::string> args;  // $R: the socket instrument's resource, $F: a file of the test's
  int status;
  std::string out;                // $F replaced
  std::string err;                // a part of standard error; "" for none at all
  std::optional<Behaviour> socket = std::nullopt;
  std::string reply = {};
  std::string received = {};      // what the socket instrument got
  std::optional<std::string> file = std::nullopt;  // what --binary wrote
  char requestEnd = '\n';        // where the socket instrument's request ends
};

TEST_F(VisasysTalkTest, WriteReadAndTheFormsOfAnAnswer) {
  const std::string mega = BlockData(1 << 20);
  const std::string idnHex =
      "00000000  51 75 65 6e 64 72 69 78  2c 51 58 2d 33 34 34 36  |Quendrix,QX-3446|\n"
      "00000010  35 41 2c 51 58 35 31 30  30 34 34 31 37 2c 41 2e  |5A,QX51004417,A.|\n"
      "00000020  30 32 2e 31 34 0a                                 |02.14.|\n";
  const TalkCase cases[] = {
      {"a command without answer is taken", {"write", "dmm", "OUTP ON"}, 0, "", ""},
      {"an unknown one too: nothing says no", {"write", "dmm", "SYST:BEEP"}, 0, "", ""},
      {"write adds the termination", {"write", "$R", "OUTP ON", "--termination", "crlf"}, 0, "", "",
       Behaviour::kAnswer, "", "OUTP ON\r\n"},
      {"write --raw adds nothing", {"write", "$R", "OUTP ON", "--raw"}, 0, "", "", Behaviour::kAnswer, "",
       "OUTP ON"},
      {"read to the termination", {"read", "$R"}, 0, "V 1.5\\r\n", "", Behaviour::kSpeakFirst, "V 1.5\r\nrest\n"},
      {"read --count", {"read", "$R", "--count", "3"}, 0, "V 1\n", "", Behaviour::kSpeakFirst, "V 1.5\n"},
      {"read --raw keeps every byte", {"read", "$R", "--raw", "--termination", "crlf"}, 0, "V\t1.5\r\n", "",
       Behaviour::kSpeakFirst, "V\t1.5\r\n"},
      {"query --hex", {"query", "dmm", "*IDN?", "--hex"}, 0, idnHex, ""},
      {"query --raw", {"query", "dmm", "*IDN?", "--raw"}, 0, "Quendrix,QX-34465A,QX51004417,A.02.14\n", ""},
      {"query --raw sends TEXT as it is", {"query", "$R", "*IDN?", "--raw"}, 0, "A\r\n", "", Behaviour::kAnswer,
       "A\r\n", "*IDN?", std::nullopt, '?'},
      {"a definite block of 1 MB", {"query", "$R", "CURV?", "--binary", "$F"}, 0, "1048576 bytes to $F\n", "",
       Behaviour::kAnswer, "#71048576" + mega + "\n", "CURV?\n", mega},
      {"an indefinite block ends at END", {"query", "dmm", "WAV?", "--binary", "-"}, 0, "AB\tC#D", ""},
      {"a malformed block", {"query", "dmm", "BAD?", "--binary", "$F"}, 1, "",
       "query 'dmm': reading the block: malformed block header: 'x' after '#' is no digit\n"},
      {"a short block", {"query", "dmm", "SHORT?", "--binary", "$F"}, 1, "",
       "query 'dmm': reading the block: short block: 4 of 9 bytes came before the answer ended\n"},
      {"no such instrument", {"write", "GPIB0::9::INSTR", "*RST"}, 4, "",
       "write 'GPIB0::9::INSTR': viOpen: VI_ERROR_RSRC_NFOUND (0xBFFF0011)"},
      {"nothing to read", {"read", "dmm"}, 1, "",
       "visasys: read 'dmm': viRead: VI_ERROR_TMO (0xBFFF0015): Timeout expired before operation completed\n"},
      {"a socket that stays silent", {"read", "$R", "--timeout", "200"}, 1, "", "viRead: VI_ERROR_TMO",
       Behaviour::kSilent},
      {"--binary and --hex exclude each other", {"read", "dmm", "--binary", "x", "--hex"}, 2, "", "excludes"},
  };
  for (const TalkCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<LoopbackInstrument> instrument;
    if (c.socket) instrument.emplace(*c.socket, c.reply, c.requestEnd);
    const std::string file = demo_.File("block.bin");
    std::vector<std::string> args = c.args;
    for (std::string& word : args) {
      if (instrument) Replace(word, "$R", instrument->Resource());
      Replace(word, "$F", file);
    }
    std::string out = c.out;
    Replace(out, "$F", file);
    const RunResult result = Run(args);
    EXPECT_EQ(result.status, c.status) << result.err;
    EXPECT_EQ(result.out, out);
    if (c.err.empty()) {
      EXPECT_EQ(result.err, "");
    } else {
      EXPECT_THAT(result.err, HasSubstr(c.err));
    }
    if (instrument && !c.received.empty()) {
      EXPECT_EQ(instrument->Finish(), c.received);
    }
    if (c.file) {
      EXPECT_TRUE(ReadFile(file) == *c.file) << "the block in the file differs";
    }
  }
}

// A block that fails on the way leaves the file named as it was, and no temporary file
// beside it; one that arrives whole replaces it.
TEST_F(VisasysTalkTest, ABinaryFileIsReplacedOnlyByABlockThatArrivedWhole) {
  const std::string file = demo_.File("kept.bin");
  for (const char* query : {"BAD?", "SHORT?"}) {
    SCOPED_TRACE(query);
    std::ofstream(file, std::ios::trunc) << "what was there";
    const RunResult failed = Run({"query", "dmm", query, "--binary", file});
    EXPECT_EQ(failed.status, 1) << failed.err;
    EXPECT_EQ(ReadFile(file), "what was there");
    for (const auto& entry : std::filesystem::directory_iterator(demo_.Dir())) {
      EXPECT_NE(entry.path().filename().string().rfind(".kept.bin.", 0), 0u) << entry.path();
    }
  }
  const RunResult whole = Run({"query", "dmm", "WAV?", "--binary", file});
  EXPECT_EQ(whole.status, 0) << whole.err;
  EXPECT_EQ(ReadFile(file), "AB\tC#D");
}

// Through a pipe: no prompt, no banner; answers on standard output, a failed line on
// standard error, and the session goes on to the end of its input with status 0.
TEST_F(VisasysTalkTest, TheShellReadsLinesFromAPipeAndGoesOnAfterAFailure) {
  const RunResult result = RunWithInput(
      {"shell"}, "list\nread\nopen dmm\n*IDN?\nMEAS:VOLT:DC?\nOUTP ON\nSYST:ERR?\nwrite *IDN?\nread\n"
                 "attr VI_ATTR_TMO_VALUE\ntimeout 750\nattr tmo_value\nattr termchar_en off\nattr VI_ATTR_TERMCHAR_EN\n"
                 "attr VI_ATTR_ASRL_BAUD\nquery SYST:BEEP\nbogus\nquery WAV?\nclose\nnothing?\n");
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_THAT(result.out, HasSubstr("GPIB0::5::INSTR  dmm\n"));
  EXPECT_THAT(result.out, HasSubstr("ASRL1::INSTR  psu\n"));
  const std::string afterList = result.out.substr(result.out.find("TCPIP0::192.168.10.31::5025::SOCKET\n") + 36);
  EXPECT_EQ(afterList,
            "Quendrix,QX-34465A,QX51004417,A.02.14\n+1.234500E+00\n0,\"No error\"\n"
            "Quendrix,QX-34465A,QX51004417,A.02.14\n2000\n750\nfalse\n#0AB\\tC#D\n");
  EXPECT_EQ(result.err,
            "visasys: shell: no instrument is open: open NAME first\n"
            "visasys: shell 'dmm': viGetAttribute: VI_ERROR_NSUP_ATTR (0xBFFF001D): The specified attribute is not "
            "defined or supported by the referenced session, event, or find list; VI_ATTR_ASRL_BAUD\n"
            "visasys: shell 'dmm': viRead: VI_ERROR_TMO (0xBFFF0015): Timeout expired before operation completed\n"
            "visasys: shell: unknown command 'nothing?': open an instrument first to send it messages; help lists "
            "the commands\n");
}

// Standard input that cannot be read (a directory) is the one failure of the shell.
TEST_F(VisasysTalkTest, TheShellFailsOnlyWhenItsInputCannotBeRead) {
  std::vector<std::string> words{"-c", "exec \"$@\" < /", "sh"};
  for (const std::string& word : zu::testing::ProgramArgv(kProgram, {"shell"})) words.push_back(word);
  zu::testing::ChildOptions options;
  options.native = true;
  const RunResult result = demo_.Run("/bin/sh", words, options);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "visasys: shell: reading standard input: Is a directory\n");
}

// At a terminal: the banner and the prompt, a name completed by TAB, a line edited before it
// is sent, the history kept in a file under $XDG_STATE_HOME; where that file cannot be
// written, one report and the session goes on.
TEST_F(VisasysTalkTest, TheShellAtATerminalPromptsCompletesEditsAndKeepsItsHistory) {
  struct Case {
    std::string stateHome;
    bool historyKept;
  } cases[] = {{demo_.File("state"), true}, {"/dev/null/state", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stateHome);
    zu::testing::Environment environment = demo_.environment();
    environment["XDG_STATE_HOME"] = c.stateHome;
    environment["HOME"] = demo_.Dir();
    PtyProcess shell(kProgram, {"shell"}, environment);
    ASSERT_NE(shell.WaitFor("visasys> "), "") << shell.output();
    // "dm" is no name: only the completed alias opens.
    shell.Type("open dm\t");
    ASSERT_NE(shell.WaitFor("m "), "") << shell.output();
    shell.Type("\r");
    ASSERT_NE(shell.WaitFor("visasys dmm> "), "") << shell.output();
    shell.Type("*IDX\x7fN?\r");  // a typing error taken back
    EXPECT_NE(shell.WaitFor("Quendrix,QX-34465A,QX51004417,A.02.14"), "") << shell.output();
    ASSERT_NE(shell.WaitFor("visasys dmm> "), "") << shell.output();
    shell.Type("exit\r");
    EXPECT_EQ(shell.Finish(), 0) << shell.output();
    const std::string report = "cannot save the history in /dev/null/state/visasys/history: Not a directory";
    const size_t reports = shell.output().find(report) == std::string::npos ? 0 : 1;
    EXPECT_EQ(reports, c.historyKept ? 0u : 1u) << shell.output();
    EXPECT_EQ(shell.output().find(report, shell.output().find(report) + 1), std::string::npos) << "reported twice";
    if (c.historyKept) {
      EXPECT_THAT(ReadFile(c.stateHome + "/visasys/history"), HasSubstr("*IDN?"));
    }
  }
}

// host/README.md's talk transcript on a plain demo copy. Its shell session runs through a pipe:
// the lines after the prompts are its input, the answers its standard output, the
// "visasys:" lines its standard error; the banner shows at a terminal only.
TEST(VisasysTalkReadmeTest, TheReadmeTranscriptIsWhatTheDemoAnswers) {
  DemoSystem demo(kDemo);
  const std::vector<TranscriptStep> steps = ReadmeTranscript(kReadme, "talk");
  ASSERT_GE(steps.size(), 7u) << "no talk transcript in " << kReadme;
  TranscriptRun run(demo, {{"visasys", kProgram}});
  bool shellRun = false;
  for (const TranscriptStep& step : steps) {
    if (step.program != "visasys" || step.args.front() != "shell") {
      run.Run({step});
      continue;
    }
    SCOPED_TRACE("visasys shell");
    std::string input, out, err;
    std::istringstream lines(step.expected);
    for (std::string line; std::getline(lines, line);) {
      const size_t prompt = line.find("> ");
      if (line.rfind("visasys shell:", 0) == 0) continue;
      if (line.rfind("visasys:", 0) == 0) {
        err += line + "\n";
      } else if (line.rfind("visasys", 0) == 0 && prompt != std::string::npos) {
        input += line.substr(prompt + 2) + "\n";
      } else {
        out += line + "\n";
      }
    }
    std::ofstream(demo.File("input")) << input;
    std::vector<std::string> words{"-c", "exec \"$@\" < \"$0\"", demo.File("input")};
    for (const std::string& word : zu::testing::ProgramArgv(kProgram, step.args)) words.push_back(word);
    zu::testing::ChildOptions options;
    options.native = true;
    const RunResult result = demo.Run("/bin/sh", words, options);
    EXPECT_EQ(result.status, step.status) << result.err;
    EXPECT_EQ(result.out, out);
    EXPECT_EQ(result.err, err);
    shellRun = true;
  }
  EXPECT_TRUE(shellRun) << "the transcript has no shell session";
}

}  // namespace
}  // namespace visasys::testing
