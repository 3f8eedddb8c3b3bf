// ServerProcess: a server program of the tree (zu-siminstr) started for one test. The test
// waits for the line the server prints when it listens, never for a time; the destructor
// stops the server with SIGTERM, and with SIGKILL if it has not ended within a generous
// bound, so a failing test leaves no server behind; a test that crashes takes its server
// with it (the parent-death signal, set through setpriv). Test support only (header-only).
//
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
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/testing/Emulation.h"

extern char** environ;

namespace zu::testing {

class ServerProcess {
 public:
  // Starts program with args; its standard output comes to the test, its standard error
  // goes to errPath ("" : inherited).
  ServerProcess(const std::string& program, const std::vector<std::string>& args, const std::string& errPath = "") {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    if (!errPath.empty()) posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    std::vector<std::string> words = ProgramArgv(program, args);
    // A test that crashes cannot stop its server: the kernel does, when the test goes.
    if (::access("/usr/bin/setpriv", X_OK) == 0) words.insert(words.begin(), {"/usr/bin/setpriv", "--pdeathsig", "TERM"});
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    const int spawned = ::posix_spawn(&pid_, words.front().c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    out_ = out[0];
    if (spawned != 0) {
      pid_ = -1;
      ::close(out_);
      throw std::runtime_error("cannot start " + program + ": " + std::strerror(spawned));
    }
  }
  ~ServerProcess() {
    if (pid_ > 0) Stop(SIGTERM);
    if (out_ >= 0) ::close(out_);
  }
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // The lines of standard output up to and including `last`; empty when the output ended
  // (the server failed) or `bound` passed first.
  std::vector<std::string> LinesUntil(const std::string& last, std::chrono::seconds bound = std::chrono::seconds(60)) {
    std::vector<std::string> lines;
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
      size_t newline;
      while ((newline = pending_.find('\n')) != std::string::npos) {
        lines.push_back(pending_.substr(0, newline));
        pending_.erase(0, newline + 1);
        if (lines.back() == last) return lines;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      if (left <= 0 || out_ < 0) return {};
      pollfd p{out_, POLLIN, 0};
      const int n = ::poll(&p, 1, static_cast<int>(left));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return {};
      char chunk[1024];
      const ssize_t got = ::read(out_, chunk, sizeof chunk);
      if (got <= 0) {
        ::close(out_);
        out_ = -1;
        continue;
      }
      pending_.append(chunk, static_cast<size_t>(got));
    }
  }

  // Sends signal (0: none) and reaps the server; its exit status, 128 + the signal that
  // ended it, or -1 when it had to be killed after `bound`. The end of the server's standard
  // output tells that it is gone.
  int Stop(int signal = SIGTERM, std::chrono::seconds bound = std::chrono::seconds(30)) {
    if (pid_ <= 0) return status_;
    if (signal != 0) ::kill(pid_, signal);
    const auto deadline = std::chrono::steady_clock::now() + bound;
    bool killed = false;
    while (out_ >= 0) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      pollfd p{out_, POLLIN, 0};
      const int n = left > 0 ? ::poll(&p, 1, static_cast<int>(left)) : 0;
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ::kill(pid_, SIGKILL);
        killed = true;
        ::close(out_);
        out_ = -1;
        break;
      }
      char chunk[1024];
      const ssize_t got = ::read(out_, chunk, sizeof chunk);
      if (got > 0) {
        pending_.append(chunk, static_cast<size_t>(got));
      } else {
        ::close(out_);
        out_ = -1;
      }
    }
    int raw = 0;
    pid_t reaped;
    do {
      reaped = ::waitpid(pid_, &raw, 0);
    } while (reaped < 0 && errno == EINTR);
    pid_ = -1;
    if (reaped < 0 || killed) return status_ = -1;
    status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    return status_;
  }

  // Waits for the server to end by itself (a start-up failure); as Stop without a signal.
  int Wait(std::chrono::seconds bound = std::chrono::seconds(30)) { return Stop(0, bound); }

  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int status_ = -1;
  std::string pending_;
};

}  // namespace zu::testing
