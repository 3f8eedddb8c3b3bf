// ChildProcess: the one runner of programs for the tests. Starts a program (through the
// emulator wrapper under qemu user emulation, see Emulation.h) with extra environment
// variables, captures its standard output and error, follows a long-running one line by line,
// and stops it: with SIGKILL when the object goes, or with a signal of the test's choosing
// (SIGTERM for a server, which then closes what it holds) with SIGKILL after a bound.
// Test support only (header-only).
//
// Waits are bounded by a generous deadline that only keeps a broken run from hanging the
// suite; the tests synchronise on what the child prints, never on time.
// Thread-safety: one owner. Failures: the constructor throws std::runtime_error when the
// program cannot be started.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/testing/Emulation.h"

extern char** environ;

namespace zu::testing {

struct RunResult {
  int status = -1;  // exit status; 128 + signal number when killed
  std::string out;
  std::string err;
};

using Environment = std::map<std::string, std::string>;

struct ChildOptions {
  // Standard output goes to this file (opened for writing) instead of a pipe to the test.
  std::string stdoutPath;
  // Runs the program as this user and group (through setpriv), e.g. where root would read
  // a file that must be unreadable.
  std::optional<uid_t> user;
  // Starts the program in this directory instead of the test's own.
  std::string workingDirectory;
  // A program of the machine (grep), started as it is, never through the emulator wrapper.
  bool native = false;
};

// How a child that serves the test (ServerProcess.h) runs besides.
struct ServingOptions {
  // Standard error is appended to this file (created when missing) instead of a pipe.
  std::string stderrPath;
  // Standard error is the test's own (stderrPath is then ignored).
  bool inheritStderr = false;
  // The kernel sends the child SIGTERM when the test goes (a test that crashes takes its
  // server with it), where setpriv is there to ask for it.
  bool endWithTheTest = false;
  // Sent by the destructor to a child still running; SIGKILL after 30 s when it does not end.
  int stopSignal = SIGKILL;
};

class ChildProcess {
 public:
  ChildProcess(const std::string& program, const std::vector<std::string>& args, const Environment& extra = {},
               const ChildOptions& options = {}, const ServingOptions& serving = {})
      : stopSignal_(serving.stopSignal) {
    int out[2] = {-1, -1}, err[2] = {-1, -1};
    const bool errPipe = serving.stderrPath.empty() && !serving.inheritStderr;
    if (pipe2(out, O_CLOEXEC) != 0 || (errPipe && pipe2(err, O_CLOEXEC) != 0)) throw std::runtime_error("pipe2 failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (options.stdoutPath.empty()) {
      posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    } else {
      posix_spawn_file_actions_addopen(&actions, 1, options.stdoutPath.c_str(), O_WRONLY, 0);
    }
    if (errPipe) {
      posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    } else if (!serving.inheritStderr) {
      posix_spawn_file_actions_addopen(&actions, 2, serving.stderrPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    }
    if (!options.workingDirectory.empty()) {
      posix_spawn_file_actions_addchdir_np(&actions, options.workingDirectory.c_str());
    }
    std::vector<std::string> words = Words(program, args, options, serving.endWithTheTest);
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<std::string> envText = EnvironmentWith(extra);
    std::vector<char*> envp;
    for (std::string& text : envText) envp.push_back(text.data());
    envp.push_back(nullptr);
    // The child starts with no signal blocked, whatever the test runner's threads do.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    const int spawned = posix_spawn(&pid_, words.front().c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (err[1] >= 0) close(err[1]);
    out_ = out[0];
    err_ = err[0];
    if (spawned != 0) {
      pid_ = -1;
      Close();
      throw std::runtime_error("cannot start " + program + ": " + std::strerror(spawned));
    }
  }
  virtual ~ChildProcess() {
    if (pid_ > 0) {
      if (stopSignal_ == SIGKILL) {
        kill(pid_, SIGKILL);
        Wait();
      } else {
        Stop(stopSignal_);
      }
    }
    Close();
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  void Signal(int signal) { kill(pid_, signal); }

  // Reads until `stream` (1 or 2) holds a complete line for which `wanted` is true; returns
  // that line, or "" when the stream ended or the deadline passed first. Every line read on
  // the way is passed to `seen` first, when given.
  std::string ReadLineWhere(int stream, const std::function<bool(const std::string&)>& wanted,
                            std::chrono::seconds bound = std::chrono::seconds(120),
                            const std::function<void(const std::string&)>& seen = {}) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    std::string& buffer = stream == 1 ? outText_ : errText_;
    size_t& consumed = stream == 1 ? outSeen_ : errSeen_;
    for (;;) {
      size_t newline;
      while ((newline = buffer.find('\n', consumed)) != std::string::npos) {
        const std::string line = buffer.substr(consumed, newline - consumed);
        consumed = newline + 1;
        if (seen) seen(line);
        if (wanted(line)) return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || (stream == 1 ? out_ : err_) < 0 || !Pump(static_cast<int>(left.count()))) return {};
    }
  }

  // The lines of standard output up to and including `last`; empty when the output ended
  // (the program failed) or `bound` passed first.
  std::vector<std::string> LinesUntil(const std::string& last, std::chrono::seconds bound = std::chrono::seconds(60)) {
    std::vector<std::string> lines;
    const std::string found = ReadLineWhere(
        1, [&](const std::string& line) { return line == last; }, bound,
        [&](const std::string& line) { lines.push_back(line); });
    if (lines.empty() || lines.back() != last || found != last) return {};
    return lines;
  }

  // What `stream` (1 or 2) brought that ReadLineWhere has not consumed yet.
  std::string Unread(int stream) const { return stream == 1 ? outText_.substr(outSeen_) : errText_.substr(errSeen_); }

  // Closes the test's end of the child's standard output, as a reader that leaves does.
  void CloseOutput() {
    if (out_ >= 0) close(out_);
    out_ = -1;
  }

  // Reads both streams to their end and reaps the child; nothing when the child has not
  // closed them by `bound` (it then still runs).
  std::optional<RunResult> FinishWithin(std::chrono::seconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (out_ >= 0 || err_ >= 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !Pump(static_cast<int>(left.count()))) {
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
      }
    }
    return Finish();
  }

  // Reads both streams to their end and reaps the child.
  RunResult Finish() {
    while (out_ >= 0 || err_ >= 0) Pump(-1);
    RunResult result;
    result.status = pid_ > 0 ? Wait() : status_;
    result.out = outText_;
    result.err = errText_;
    return result;
  }

  // Sends `signal` (0: none) and reaps the child; its exit status, 128 + the signal that
  // ended it, or -1 when it had to be killed after `bound`. The end of the child's output
  // tells that it is gone.
  int Stop(int signal = SIGTERM, std::chrono::seconds bound = std::chrono::seconds(30)) {
    if (pid_ <= 0) return status_;
    if (signal != 0) kill(pid_, signal);
    if (FinishWithin(bound)) return status_;
    kill(pid_, SIGKILL);
    Close();
    Wait();
    return status_ = -1;
  }

  // Waits for the child to end by itself (a start-up failure); as Stop without a signal.
  int WaitForEnd(std::chrono::seconds bound = std::chrono::seconds(30)) { return Stop(0, bound); }

 private:
  static std::vector<std::string> Words(const std::string& program, const std::vector<std::string>& args,
                                        const ChildOptions& options, bool endWithTheTest) {
    std::vector<std::string> words = options.native ? std::vector<std::string>{program} : ProgramArgv(program, args);
    if (options.native) words.insert(words.end(), args.begin(), args.end());
    if (options.user) {
      const std::string id = std::to_string(*options.user);
      words.insert(words.begin(), {"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups"});
    } else if (endWithTheTest && access("/usr/bin/setpriv", X_OK) == 0) {
      words.insert(words.begin(), {"/usr/bin/setpriv", "--pdeathsig", "TERM"});
    }
    return words;
  }

  static std::vector<std::string> EnvironmentWith(const Environment& extra) {
    std::vector<std::string> text;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string variable = *entry;
      if (extra.count(variable.substr(0, variable.find('='))) == 0) text.push_back(variable);
    }
    for (const auto& [key, value] : extra) text.push_back(key + "=" + value);
    return text;
  }

  // One poll on the open streams; false when both have ended or the time ran out.
  bool Pump(int timeoutMs) {
    pollfd fds[2];
    nfds_t count = 0;
    if (out_ >= 0) fds[count++] = {out_, POLLIN, 0};
    if (err_ >= 0) fds[count++] = {err_, POLLIN, 0};
    if (count == 0) return false;
    const int ready = poll(fds, count, timeoutMs);
    if (ready < 0 && errno == EINTR) return true;
    if (ready <= 0) return false;
    for (nfds_t i = 0; i < count; ++i) {
      if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      char chunk[4096];
      const ssize_t got = read(fds[i].fd, chunk, sizeof chunk);
      if (got < 0 && errno == EINTR) continue;
      const bool isOut = fds[i].fd == out_;
      if (got <= 0) {
        close(fds[i].fd);
        (isOut ? out_ : err_) = -1;
      } else {
        (isOut ? outText_ : errText_).append(chunk, static_cast<size_t>(got));
      }
    }
    return true;
  }

  int Wait() {
    int status = 0;
    pid_t reaped;
    do {
      reaped = waitpid(pid_, &status, 0);
    } while (reaped < 0 && errno == EINTR);
    pid_ = -1;
    if (reaped < 0) return status_ = -1;
    return status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  void Close() {
    if (out_ >= 0) close(out_);
    if (err_ >= 0) close(err_);
    out_ = err_ = -1;
  }

  const int stopSignal_;
  pid_t pid_ = -1;
  int status_ = -1;  // once reaped
  int out_ = -1;
  int err_ = -1;
  std::string outText_, errText_;
  size_t outSeen_ = 0, errSeen_ = 0;
};

// Runs the program to its end.
inline RunResult Run(const std::string& program, const std::vector<std::string>& args, const Environment& extra = {},
                     const ChildOptions& options = {}) {
  ChildProcess child(program, args, extra, options);
  return child.Finish();
}

}  // namespace zu::testing
