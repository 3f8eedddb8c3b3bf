// A program run on a pseudo-terminal, as a user at a terminal runs it: its standard input,
// output and error are the terminal, so it sees isatty() and a line editor works. The test
// types bytes and waits for text to appear. Test support only (header-only).
//
// Every wait is bounded by its own deadline; the destructor ends a child still running
// (SIGKILL) and reaps it.
#pragma once

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/testing/ChildProcess.h"
#include "foundation/testing/Emulation.h"

namespace visasys::testing {

class PtyProcess {
 public:
  PtyProcess(const std::string& program, const std::vector<std::string>& args, const zu::testing::Environment& extra) {
    std::vector<std::string> words = zu::testing::ProgramArgv(program, args);
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string variable = *entry;
      if (extra.count(variable.substr(0, variable.find('='))) == 0) environment.push_back(variable);
    }
    for (const auto& [key, value] : extra) environment.push_back(key + "=" + value);
    environment.push_back("TERM=xterm");
    std::vector<char*> argv, envp;
    for (std::string& word : words) argv.push_back(word.data());
    for (std::string& text : environment) envp.push_back(text.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    winsize size{24, 200, 0, 0};  // wide: no line of the test wraps
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ < 0) throw std::runtime_error("forkpty failed");
    if (pid_ == 0) {
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
  }
  ~PtyProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      Reap();
    }
    if (master_ >= 0) close(master_);
  }
  PtyProcess(const PtyProcess&) = delete;
  PtyProcess& operator=(const PtyProcess&) = delete;

  void Type(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t wrote = write(master_, bytes.data() + done, bytes.size() - done);
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote <= 0) throw std::runtime_error("writing to the terminal failed");
      done += static_cast<size_t>(wrote);
    }
  }

  // Reads until `text` has appeared after what earlier waits consumed; returns everything
  // read up to and including it, or "" when it did not come within `bound`.
  std::string WaitFor(const std::string& text, std::chrono::seconds bound = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
      if (const size_t at = output_.find(text, seen_); at != std::string::npos) {
        const std::string part = output_.substr(seen_, at + text.size() - seen_);
        seen_ = at + text.size();
        return part;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !Pump(static_cast<int>(left.count()))) return {};
    }
  }

  // Everything the terminal showed so far.
  const std::string& output() const { return output_; }

  // Reads to the end of the output and returns the exit status (-1 when it did not end
  // within `bound`).
  int Finish(std::chrono::seconds bound = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !Pump(static_cast<int>(left.count()))) break;
    }
    if (std::chrono::steady_clock::now() >= deadline) return -1;
    return Reap();
  }

 private:
  // One poll and read; false at the end of the output (EIO once the child has gone) or time-out.
  bool Pump(int timeoutMs) {
    pollfd p{master_, POLLIN, 0};
    const int ready = poll(&p, 1, timeoutMs);
    if (ready < 0 && errno == EINTR) return true;
    if (ready <= 0) return false;
    char chunk[4096];
    const ssize_t got = read(master_, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) return true;
    if (got <= 0) return false;
    output_.append(chunk, static_cast<size_t>(got));
    return true;
  }

  // The exit status, 128 + the signal for a killed child, -1 when it cannot be reaped.
  int Reap() {
    int status = 0;
    const pid_t child = pid_;
    pid_ = -1;
    while (waitpid(child, &status, 0) < 0) {
      if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  pid_t pid_ = -1;
  int master_ = -1;
  std::string output_;
  size_t seen_ = 0;
};

}  // namespace visasys::testing
