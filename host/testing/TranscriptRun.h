// Runs a README transcript (host/testing/ReadmeTranscript.h) on a demo copy and checks each
// step's output and exit status, with GoogleTest expectations. Test support only
// (header-only).
//
// Commands run in the demo's directory with its variables (or those of a second copy, for
// steps marked "# on the second"); $W in a command is that directory, and in the output the
// directory is shown as $W. Time stamps of watch lines are compared as a pattern;
// `replacements` are made in the expected text first (a port the README shows, for the one
// this run has). A background command ("# terminal 1") is followed by the lines it prints;
// every wait is bounded.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "host/testing/DemoSystem.h"
#include "host/testing/ReadmeTranscript.h"
#include "host/testing/TimeStamps.h"

namespace visasys::testing {

class TranscriptRun {
 public:
  // `programs`: paths of the tree's programs by transcript name ("visasys", "zu-rsrcid").
  // `second`: the copy of steps marked "# on the second", if the transcript has one.
  TranscriptRun(DemoSystem& demo, std::map<std::string, std::string> programs,
                std::vector<std::pair<std::string, std::string>> replacements = {}, DemoSystem* second = nullptr)
      : demo_(demo), second_(second), programs_(std::move(programs)), replacements_(std::move(replacements)) {}

  void Run(const std::vector<TranscriptStep>& steps) {
    for (const TranscriptStep& step : steps) {
      SCOPED_TRACE(step.program + (step.args.empty() ? "" : " " + Joined(step.args)));
      if (step.interrupt) {
        Interrupt(step);
        continue;
      }
      if (step.background) {
        StartBackground(step);
        continue;
      }
      ASSERT_TRUE(step.copy == 1 || second_ != nullptr) << "a step on the second copy, but there is none";
      const zu::testing::Environment& environment = step.copy == 2 ? second_->environment() : demo_.environment();
      const zu::testing::RunResult result =
          zu::testing::Run(Program(step.program), Arguments(step), environment, Options(step.program));
      EXPECT_EQ(result.status, step.status) << result.err;
      EXPECT_EQ(Shown(result.out + result.err), Expected(step.expected));
      for (const std::string& line : step.backgroundLines) {
        ASSERT_TRUE(background_) << "a line for terminal 1, but nothing runs there";
        const std::string got = background_->ReadLineWhere(1, [](const std::string&) { return true; });
        EXPECT_EQ(Shown(got), Expected(line)) << "terminal 1";
      }
    }
    EXPECT_FALSE(background_) << "the transcript leaves its terminal 1 command running";
  }

 private:
  static std::string Joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
    return text;
  }

  std::string Program(const std::string& name) const {
    const auto found = programs_.find(name);
    if (found != programs_.end()) return found->second;
    for (const char* directory : {"/usr/bin/", "/bin/"}) {
      const std::string path = directory + name;
      if (access(path.c_str(), X_OK) == 0) return path;
    }
    ADD_FAILURE() << "no program " << name;
    return name;
  }

  zu::testing::ChildOptions Options(const std::string& name) const {
    zu::testing::ChildOptions options;
    options.workingDirectory = demo_.Dir();
    options.native = programs_.count(name) == 0;
    return options;
  }

  std::vector<std::string> Arguments(const TranscriptStep& step) const {
    std::vector<std::string> args = step.args;
    for (std::string& arg : args) {
      for (size_t at; (at = arg.find("$W")) != std::string::npos;) arg.replace(at, 2, demo_.Dir());
    }
    return args;
  }

  // Output as the README shows it: the demo's directory as $W, time stamps as a mark.
  std::string Shown(std::string text) const {
    for (size_t at; (at = text.find(demo_.Dir())) != std::string::npos;) text.replace(at, demo_.Dir().size(), "$W");
    return Untimed(text);
  }

  std::string Expected(std::string text) const {
    for (const auto& [from, to] : replacements_) {
      for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
    }
    return Untimed(text);
  }

  static std::string Untimed(const std::string& text) { return MaskTimeStamps(text, "<time>"); }

  void StartBackground(const TranscriptStep& step) {
    ASSERT_FALSE(background_) << "terminal 1 is busy";
    background_ = std::make_unique<zu::testing::ChildProcess>(Program(step.program), Arguments(step),
                                                             demo_.environment(), Options(step.program));
    // It is ready when it has said so: each line under the command, on standard error.
    std::string said;
    for (size_t lines = std::count(step.expected.begin(), step.expected.end(), '\n'); lines > 0; --lines) {
      said += background_->ReadLineWhere(2, [](const std::string&) { return true; }) + "\n";
    }
    EXPECT_EQ(Shown(said), Expected(step.expected)) << "terminal 1";
  }

  void Interrupt(const TranscriptStep& step) {
    ASSERT_TRUE(background_) << "^C, but nothing runs in terminal 1";
    background_->Signal(SIGINT);
    const std::optional<zu::testing::RunResult> ended = background_->FinishWithin(std::chrono::seconds(60));
    ASSERT_TRUE(ended) << "terminal 1 did not end on SIGINT";
    EXPECT_EQ(ended->status, 0) << ended->err;
    EXPECT_EQ(Shown(background_->Unread(1)), "") << "terminal 1 printed more than the transcript shows";
    EXPECT_EQ(Shown(background_->Unread(2)), Expected(step.expected)) << "terminal 1";
    background_.reset();
  }

  DemoSystem& demo_;
  DemoSystem* second_;
  std::map<std::string, std::string> programs_;
  std::vector<std::pair<std::string, std::string>> replacements_;
  std::unique_ptr<zu::testing::ChildProcess> background_;
};

}  // namespace visasys::testing
