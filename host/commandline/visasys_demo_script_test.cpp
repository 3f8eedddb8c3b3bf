// scripts/demo as a process, on the programs of this tree (--programs: nothing is installed or
// built), its copies made in a temporary directory of the test's (TMPDIR): --keep leaves fgen
// answering after the demo ended, with host/README.md's carry transcript run on two kept
// copies; --serve tells the copy's directory before the console's address while it serves,
// stops cleanly on SIGTERM, and ends with a hint on a port in use.
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "foundation/testing/ChildProcess.h"
#include "foundation/testing/LoopbackListener.h"
#include "foundation/testing/TempDir.h"
#include "host/testing/DemoSystem.h"
#include "host/testing/ReadmeTranscript.h"
#include "host/testing/TranscriptRun.h"
#include "kit/UniqueFd.h"

namespace visasys::testing {
namespace {

using ::testing::HasSubstr;
using zu::testing::ChildOptions;
using zu::testing::ChildProcess;
using zu::testing::RunResult;
const std::string kProgram = VISASYS_PROGRAM;
const std::string kDemo = VISASYS_DEMO_DIR;
const std::string kHostReadme = VISASYS_README;
const std::string kScript = kDemo + "/../scripts/demo";

// What a line of `text` holds in the first group of `pattern`; "" when no line matches.
std::string Found(const std::string& text, const std::string& pattern) {
  std::smatch match;
  return std::regex_search(text, match, std::regex(pattern)) ? match[1].str() : "";
}

// An instrument that --keep left running, stopped when the test ends (also on failure). Its
// end is waited for through a pidfd; it is reaped where the test is its subreaper.
class KeptInstrument {
 public:
  explicit KeptInstrument(pid_t pid) : pid_(pid), fd_(static_cast<int>(syscall(SYS_pidfd_open, pid, 0))) {}
  ~KeptInstrument() { Stop(); }
  KeptInstrument(const KeptInstrument&) = delete;
  KeptInstrument& operator=(const KeptInstrument&) = delete;

  bool running() const { return fd_ && !Ended(0); }
  // SIGTERM; true once it has ended (within a bound).
  bool Stop() {
    if (!fd_) return false;
    kill(pid_, SIGTERM);
    if (!Ended(30000)) return false;
    waitpid(pid_, nullptr, WNOHANG);
    fd_ = kit::UniqueFd(-1);
    return true;
  }

 private:
  bool Ended(int timeoutMs) const {
    pollfd p{fd_.get(), POLLIN, 0};
    return poll(&p, 1, timeoutMs) == 1;
  }

  pid_t pid_;
  kit::UniqueFd fd_;
};

class VisasysDemoScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ZU_SKIP_UNDER_EMULATION("scripts/demo starts the tree's programs itself, not through the emulator wrapper");
#ifndef VISASYS_SIMINSTR_PROGRAM
    GTEST_SKIP() << "zu-siminstr is not built in this tree";
#endif
  }

  std::vector<std::string> Args(std::vector<std::string> more) const {
    std::vector<std::string> args{"--programs", std::filesystem::path(kProgram).parent_path().string()};
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }
  zu::testing::Environment Environment() const { return {{"TMPDIR", tmp_.path()}}; }
  static ChildOptions Native() {
    ChildOptions options;
    options.native = true;
    return options;
  }
  RunResult RunDemo(const std::vector<std::string>& args) const {
    return zu::testing::Run(kScript, Args(args), Environment(), Native());
  }

  zu::testing::TempDir tmp_;
};

// Two kept copies, each with its own fgen still running: the first's answers a query after
// its demo ended, and the first's rack goes to the second as the README shows it.
TEST_F(VisasysDemoScriptTest, KeepLeavesFgenAnsweringAndTheRackCarriesToAnotherKeptCopy) {
  // The instruments outlive their demo: they become the test's children, so that it can reap
  // them (where the machine's first process would not).
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  const std::unique_ptr<void, void (*)(void*)> subreaper(this, [](void*) { prctl(PR_SET_CHILD_SUBREAPER, 0); });
  const RunResult runs[] = {RunDemo({"--keep"}), RunDemo({"--keep"})};
  std::vector<std::unique_ptr<KeptInstrument>> instruments;
  std::vector<std::string> dirs, ports;
  for (const RunResult& run : runs) {
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_THAT(run.out, HasSubstr("TCPIP0::127.0.0.1::"));
    const std::string pid = Found(run.err, "\n  kill ([0-9]+)\n");
    ASSERT_NE(pid, "") << run.err;
    instruments.push_back(std::make_unique<KeptInstrument>(std::stoi(pid)));
    EXPECT_TRUE(instruments.back()->running()) << run.err;
    dirs.push_back(Found(run.err, "\n  W=(.*)\n"));
    ports.push_back(Found(run.err, "TCPIP0::127\\.0\\.0\\.1::([0-9]+)::SOCKET"));
    ASSERT_EQ(std::filesystem::path(dirs.back()).parent_path(), tmp_.path()) << run.err;
  }
  ASSERT_NE(ports[0], ports[1]);

  DemoSystem first(dirs[0]), second(dirs[1]);
  const RunResult answered = first.Run(kProgram, {"query", "fgen", "*IDN?"});
  EXPECT_EQ(answered.status, 0) << answered.err;
  EXPECT_EQ(answered.out, "Quendrix,QX-33522B,QX3300017,4.03\n");

  const std::vector<TranscriptStep> steps = ReadmeTranscript(kHostReadme, "carry");
  ASSERT_GE(steps.size(), 7u) << "no carry transcript in " << kHostReadme;
  TranscriptRun(first, {{"visasys", kProgram}}, {{"::40213::", "::" + ports[0] + "::"}}, &second).Run(steps);

  for (const auto& instrument : instruments) EXPECT_TRUE(instrument->Stop());
}

// The copy's directory comes before the console's address, both while it serves; SIGTERM to
// the demo stops the console cleanly and removes the copy.
TEST_F(VisasysDemoScriptTest, ServeTellsTheCopyAndTheAddressBeforeItServes) {
  // Stopped as a user stops it also when the test fails, so that it takes the console and
  // fgen with it.
  zu::testing::ServingOptions serving;
  serving.stopSignal = SIGTERM;
  ChildProcess demo(kScript, Args({"--serve", "--port", "0"}), Environment(), Native(), serving);
  const auto starts = [](const std::string& prefix) {
    return [prefix](const std::string& line) { return line.rfind(prefix, 0) == 0; };
  };
  const std::string w = demo.ReadLineWhere(2, starts("  W="));
  ASSERT_NE(w, "") << demo.Unread(2);
  const std::string dir = w.substr(4);
  EXPECT_TRUE(std::filesystem::exists(dir + "/visaconf.ini")) << dir;
  const std::string address = demo.ReadLineWhere(1, starts("visasys: console at http://127.0.0.1:"));
  EXPECT_NE(address, "") << demo.Unread(2);
  EXPECT_NE(demo.ReadLineWhere(2, starts("visasys: serving")), "");

  demo.Signal(SIGTERM);
  const std::optional<RunResult> ended = demo.FinishWithin(std::chrono::seconds(60));
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->status, 0) << ended->err;
  EXPECT_THAT(ended->err, HasSubstr("visasys: stopped serving (Terminated)"));
  EXPECT_FALSE(std::filesystem::exists(dir));
}

// A port another program listens on: the console cannot start, and the demo says which port
// to try instead.
TEST_F(VisasysDemoScriptTest, APortInUseEndsWithAHint) {
  const zu::testing::LoopbackListener holder;
  const int port = holder.port();
  const RunResult run = RunDemo({"--serve", "--port", std::to_string(port)});
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_THAT(run.err, HasSubstr("Address already in use"));
  const int next = port < 65535 ? port + 1 : 7081;
  EXPECT_THAT(run.err, HasSubstr("scripts/demo: port " + std::to_string(port) + " is in use: scripts/demo --serve --port " +
                                     std::to_string(next) + "\n"));
  const std::string dir = Found(run.err, "\n  W=(.*)\n");
  ASSERT_NE(dir, "") << run.err;
  EXPECT_FALSE(std::filesystem::exists(dir));
}

}  // namespace
}  // namespace visasys::testing
