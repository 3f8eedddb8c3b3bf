// KillCommittingChild: the step of a crash test. A forked child commits changes in a loop
// and reports each commit that completed over a pipe; the parent lets it report a few
// times, waits a little more, kills it with SIGKILL, reaps it and takes every report it
// sent. The test then checks that the file holds the state of the last reported commit or
// of the one after it. Test support only (header-only, so that nothing of it reaches the
// plug-in).
//
// REQUIRES: called with no other thread running (the child forks from this process and
// must not inherit a lock held by another thread). Failures: throws std::runtime_error when
// the pipe, the fork, the kill or the wait fails.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>

namespace zu::testing {

// What the child does. Exit statuses when it stops by itself: 2 when `prepare` fails, 3 when
// a commit fails, 4 when a report cannot be written, 0 after 99,999 commits.
struct CommittingChild {
  // Runs in the child before its first commit (e.g. opens what it commits through); may be
  // empty.
  std::function<bool()> prepare;
  // Commit number k; true when it completed.
  std::function<bool(uint32_t k)> commit;
};

struct KilledChild {
  uint32_t lastReported = 0;  // the last commit the child reported (`after` if none)
  bool killedBySignal = false;
  int exitStatus = 0;         // when it stopped by itself
};

// Runs commits after+1, after+2, ... in a child; waits for `reportsBeforeKill` reports
// (fewer if the child stops), then `delayMicroseconds`, and kills it.
inline KilledChild KillCommittingChild(const CommittingChild& child, uint32_t after,
                                       int reportsBeforeKill, long delayMicroseconds) {
  const auto fail = [](const char* what) {
    throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
  };
  const auto readReport = [](int fd, uint32_t* value) {
    for (;;) {
      const ssize_t n = ::read(fd, value, sizeof *value);
      if (n == static_cast<ssize_t>(sizeof *value)) return true;
      if (n < 0 && errno == EINTR) continue;
      return false;  // end of file: the child is gone (reports are written whole)
    }
  };
  int reports[2];
  if (::pipe2(reports, O_CLOEXEC) != 0) fail("pipe2");
  const pid_t pid = ::fork();
  if (pid < 0) fail("fork");
  if (pid == 0) {
    ::close(reports[0]);
    if (child.prepare && !child.prepare()) ::_exit(2);
    for (uint32_t k = after + 1; k < after + 100000; ++k) {
      if (!child.commit(k)) ::_exit(3);
      if (::write(reports[1], &k, sizeof k) != static_cast<ssize_t>(sizeof k)) ::_exit(4);
    }
    ::_exit(0);
  }
  ::close(reports[1]);
  KilledChild result;
  result.lastReported = after;
  for (int r = 0; r < reportsBeforeKill && readReport(reports[0], &result.lastReported);) ++r;
  // Not a wait for the child: a random moment inside its next commits.
  const struct timespec delay = {0, delayMicroseconds * 1000};
  ::nanosleep(&delay, nullptr);
  if (::kill(pid, SIGKILL) != 0) fail("kill");
  int status = 0;
  pid_t waited;
  do {
    waited = ::waitpid(pid, &status, 0);
  } while (waited < 0 && errno == EINTR);
  if (waited != pid) fail("waitpid");
  while (readReport(reports[0], &result.lastReported)) {
  }
  ::close(reports[0]);
  result.killedBySignal = WIFSIGNALED(status);
  result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 0;
  return result;
}

}  // namespace zu::testing
