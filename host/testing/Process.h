// Child processes for the end-to-end tests of visasys: run a program with extra environment
// variables, capture its standard output and error, and follow a long-running one line by
// line. Test support only (header-only).
//
// Waits are bounded by a generous deadline that only keeps a broken run from hanging the
// suite; the tests synchronise on what the child prints, never on time.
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

namespace visasys::testing {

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

class Child {
 public:
  Child(const std::string& program, const std::vector<std::string>& args, const Environment& extra,
        const ChildOptions& options = {}) {
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (options.stdoutPath.empty()) {
      posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    } else {
      posix_spawn_file_actions_addopen(&actions, 1, options.stdoutPath.c_str(), O_WRONLY, 0);
    }
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    if (!options.workingDirectory.empty()) {
      posix_spawn_file_actions_addchdir_np(&actions, options.workingDirectory.c_str());
    }
    // Under qemu user emulation the program goes through the emulator wrapper.
    std::vector<std::string> words = options.native ? std::vector<std::string>{program} : zu::testing::ProgramArgv(program, args);
    if (options.native) words.insert(words.end(), args.begin(), args.end());
    if (options.user) {
      const std::string id = std::to_string(*options.user);
      words.insert(words.begin(), {"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups"});
    }
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<std::string> envText;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string text = *entry;
      if (extra.count(text.substr(0, text.find('='))) == 0) envText.push_back(text);
    }
    for (const auto& [key, value] : extra) envText.push_back(key + "=" + value);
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
    close(err[1]);
    out_ = out[0];
    err_ = err[0];
    if (spawned != 0) {
      Close();
      throw std::runtime_error("cannot start " + program + ": " + std::strerror(spawned));
    }
  }
  ~Child() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      Wait();
    }
    Close();
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Reads until `stream` (1 or 2) holds a complete line for which `wanted` is true; returns
  // that line, or "" when the stream ended or the deadline passed first.
  std::string ReadLineWhere(int stream, const std::function<bool(const std::string&)>& wanted,
                            std::chrono::seconds bound = std::chrono::seconds(120)) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    std::string& buffer = stream == 1 ? out_text_ : err_text_;
    size_t& consumed = stream == 1 ? out_seen_ : err_seen_;
    for (;;) {
      size_t newline;
      while ((newline = buffer.find('\n', consumed)) != std::string::npos) {
        const std::string line = buffer.substr(consumed, newline - consumed);
        consumed = newline + 1;
        if (wanted(line)) return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !Pump(static_cast<int>(left.count()))) return {};
    }
  }

  void Signal(int signal) { kill(pid_, signal); }

  // What `stream` (1 or 2) brought that ReadLineWhere has not consumed yet.
  std::string Unread(int stream) const {
    return stream == 1 ? out_text_.substr(out_seen_) : err_text_.substr(err_seen_);
  }

  // Closes the test's end of the child's standard output, as a reader that leaves does.
  void CloseOutput() {
    if (out_ >= 0) close(out_);
    out_ = -1;
  }

  // Reads both streams to their end and reaps the child; nothing when the child has not
  // closed them by `bound` (it is then killed).
  std::optional<RunResult> FinishWithin(std::chrono::seconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (out_ >= 0 || err_ >= 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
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
    result.status = Wait();
    result.out = out_text_;
    result.err = err_text_;
    return result;
  }

 private:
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
        (isOut ? out_text_ : err_text_).append(chunk, static_cast<size_t>(got));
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
    if (reaped < 0) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  void Close() {
    if (out_ >= 0) close(out_);
    if (err_ >= 0) close(err_);
    out_ = err_ = -1;
  }

  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  std::string out_text_, err_text_;
  size_t out_seen_ = 0, err_seen_ = 0;
};

inline RunResult Run(const std::string& program, const std::vector<std::string>& args,
                     const Environment& extra, const ChildOptions& options = {}) {
  Child child(program, args, extra, options);
  return child.Finish();
}

}  // namespace visasys::testing
