// The transcripts of README.md run as the README shows them: each command as a process on a
// fresh copy of the demo, set up as scripts/demo sets it up (zu-siminstr's fgen on a loopback
// port, entered with its alias), output and exit status compared with the README's. The two
// terminals of the watch transcript are two processes: the watch runs on while the edits of
// the second terminal run, and each of its lines is read as it comes. Commands listed in
// prose run and succeed; and no "$" line of either README lies outside a transcript that a
// test runs.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "foundation/testing/ChildProcess.h"
#include "foundation/testing/FileContents.h"
#include "foundation/testing/ServerProcess.h"
#include "host/testing/DemoSystem.h"
#include "host/testing/ReadmeTranscript.h"
#include "host/testing/TranscriptRun.h"

namespace visasys::testing {
namespace {

using zu::testing::ChildOptions;
using zu::testing::RunResult;
using zu::testing::ReadFile;
const std::string kProgram = VISASYS_PROGRAM;
const std::string kDemo = VISASYS_DEMO_DIR;
const std::string kReadme = VISASYS_PROJECT_README;
const std::string kHostReadme = VISASYS_README;

#if defined(VISASYS_SIMINSTR_PROGRAM) && defined(VISASYS_RSRCID_PROGRAM)

// A demo copy as scripts/demo leaves it: zu-siminstr's fgen on a free loopback port of its
// own, entered with its alias.
class DemoWithInstrument {
 public:
  ::testing::AssertionResult Start() {
    server_ = std::make_unique<zu::testing::ServerProcess>(
        VISASYS_SIMINSTR_PROGRAM, std::vector<std::string>{"--log", demo_.File("siminstr.log"), kDemo + "/siminstr.yaml"},
        demo_.File("siminstr.err"));
    const std::vector<std::string> lines = server_->LinesUntil("ready");
    const std::string prefix = "instrument fgen tcp 127.0.0.1 ";
    if (lines.size() != 2u || lines[0].rfind(prefix, 0) != 0) {
      return ::testing::AssertionFailure() << "zu-siminstr did not get ready: " << ReadFile(demo_.File("siminstr.err"));
    }
    port_ = lines[0].substr(prefix.size());
    const RunResult added = demo_.Run(kProgram, {"add", "tcpip", "127.0.0.1", "--port", port_, "--alias", "fgen"});
    if (added.status != 0) return ::testing::AssertionFailure() << added.err;
    return ::testing::AssertionSuccess();
  }

  DemoSystem& demo() { return demo_; }
  const std::string& port() const { return port_; }

 private:
  DemoSystem demo_{kDemo};
  std::unique_ptr<zu::testing::ServerProcess> server_;
  std::string port_;
};

class VisasysReadmeTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(first_.Start()); }

  void RunTranscript(const std::string& readme, const std::string& name, size_t atLeast, DemoSystem* second = nullptr) {
    const std::vector<TranscriptStep> steps = ReadmeTranscript(readme, name);
    ASSERT_GE(steps.size(), atLeast) << "no " << name << " transcript in " << readme;
    // The README shows the port 40213 where this run has its own.
    TranscriptRun run(demo_, {{"visasys", kProgram}, {"zu-rsrcid", VISASYS_RSRCID_PROGRAM}},
                      {{"::40213::", "::" + first_.port() + "::"}}, second);
    run.Run(steps);
  }
  void RunTranscript(const std::string& name, size_t atLeast) { RunTranscript(kReadme, name, atLeast); }

  DemoWithInstrument first_;
  DemoSystem& demo_ = first_.demo();
};

TEST_F(VisasysReadmeTest, TheListTranscriptIsWhatTheDemoShows) { RunTranscript("list", 1); }

TEST_F(VisasysReadmeTest, TheEditTranscriptIsWhatTheDemoAnswers) { RunTranscript("edits", 12); }

TEST_F(VisasysReadmeTest, TheRackTranscriptIsWhatTheDemoAnswers) { RunTranscript("rack", 3); }

TEST_F(VisasysReadmeTest, TheWatchTranscriptIsWhatARunningWatchPrints) { RunTranscript("watch", 9); }

// host/README.md's rack carried from one demo copy to another, each with its own fgen on its
// own port, as two runs of scripts/demo --keep leave them.
TEST_F(VisasysReadmeTest, TheCarryTranscriptTakesARackToAnotherDemoCopy) {
  DemoWithInstrument second;
  ASSERT_TRUE(second.Start());
  RunTranscript(kHostReadme, "carry", 7, &second.demo());
}

// The prose blocks list commands without their output: each runs on the demo and succeeds.
TEST_F(VisasysReadmeTest, TheCommandsListedInProseRunOnTheDemo) {
  for (const char* block : {"session", "rsrcid"}) {
    const std::vector<std::vector<std::string>> commands = ReadmeCommands(kReadme, block);
    ASSERT_GE(commands.size(), 5u) << "no " << block << " commands in " << kReadme;
    for (std::vector<std::string> command : commands) {
      const std::string program = command.front() == "build/bin/visasys" ? kProgram : VISASYS_RSRCID_PROGRAM;
      command.erase(command.begin());
      for (std::string& word : command) {
        for (size_t at; (at = word.find("$W")) != std::string::npos;) word.replace(at, 2, demo_.Dir());
      }
      SCOPED_TRACE(program + " " + command.front());
      ChildOptions options;
      options.workingDirectory = demo_.Dir();
      const RunResult result = demo_.Run(program, command, options);
      EXPECT_EQ(result.status, 0) << result.err;
      EXPECT_NE(result.out, "");
    }
  }
}

#endif

// host/README.md's refusal, on a plain demo copy.
TEST(VisasysHostReadmeTest, TheRefusalTranscriptIsWhatTheDemoAnswers) {
  DemoSystem demo(kDemo);
  const std::vector<TranscriptStep> steps = ReadmeTranscript(kHostReadme, "refusal");
  ASSERT_GE(steps.size(), 1u) << "no refusal transcript in " << kHostReadme;
  TranscriptRun(demo, {{"visasys", kProgram}}).Run(steps);
}

// A transcript outside the names the tests run would be checked by nothing.
TEST(ReadmeTranscripts, EveryCommandLineOfBothReadmesIsInATranscriptThatATestRuns) {
  EXPECT_THAT(UncheckedPromptLines(kReadme, {"list", "edits", "rack", "watch", "identify", "loopback"}), ::testing::IsEmpty());
  EXPECT_THAT(UncheckedPromptLines(kHostReadme, {"query", "talk", "refusal", "carry", "discover"}), ::testing::IsEmpty());
}

}  // namespace
}  // namespace visasys::testing
