/*
 * Runs a program as a child process and collects what it prints. RunIdentify prepares the
 * arguments, /dev/null and two pipes, then forks; StartChild turns the child into the program
 * while the parent reads through ReadUntilEnd. Reap collects the child whether reading ends
 * normally, times out or throws; in the last two cases it is killed first.
 */
#include "host/console/IdentifyRun.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/client/Errors.h"
#include "kit/UniqueFd.h"

namespace visasys::serve {

namespace {

using Clock = std::chrono::steady_clock;

// Reads errno, so call it directly after the call that failed.
[[noreturn]] void Fail(const std::string& what) {
  throw HostError(kExitRefused, "zu-identify: " + what + ": " + std::strerror(errno));
}

struct Pipe {
  kit::UniqueFd read;
  kit::UniqueFd write;
};

Pipe MakePipe() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) Fail("cannot make a pipe");
  return {kit::UniqueFd(fds[0]), kit::UniqueFd(fds[1])};
}

// In the child, between fork and exec: async-signal-safe calls only.
[[noreturn]] void StartChild(const char* program, char* const* argv, int in, int out, int err) {
  // Copies made by dup2 do not inherit close-on-exec, so descriptors 0 to 2 survive execv although
  // the originals carry the flag.
  if (dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(127);
  // The server's sockets and files are not the child's, whether or not they were opened
  // close-on-exec; a kernel without close_range leaves that to the close-on-exec flags.
  close_range(3, ~0U, 0);
  // execv returns only on failure; the message then reaches the parent through the error pipe,
  // followed by status 127.
  execv(program, argv);
  static const char kFailed[] = "zu-identify: the program cannot be started\n";
  ssize_t ignored = write(2, kFailed, sizeof kFailed - 1);
  (void)ignored;
  _exit(127);
}

// Reads both pipes until both end or the deadline; false when the deadline came first.
bool ReadUntilEnd(int outFd, int errFd, Clock::time_point deadline, IdentifyOutcome& outcome) {
  pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  std::string* into[2] = {&outcome.out, &outcome.err};
  int open = 2;
  while (open > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    const int ready = poll(fds, 2, static_cast<int>(std::min<long long>(left, INT_MAX)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) Fail("cannot wait for its output");
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char chunk[4096];
      const ssize_t got = read(fds[i].fd, chunk, sizeof chunk);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        // poll ignores a negative descriptor, so an ended pipe no longer wakes the loop while the
        // other is still read.
        fds[i].fd = -1;
        --open;
        continue;
      }
      // Output past the limit is still read but dropped, so that a full pipe does not stall the
      // child: with 1048000 bytes kept and 4096 read, 576 are appended.
      const size_t room = kMaxOutputBytes - std::min(kMaxOutputBytes, into[i]->size());
      into[i]->append(chunk, std::min(room, static_cast<size_t>(got)));
    }
  }
  return true;
}

int Reap(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) Fail("cannot wait for it to end");
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

std::string IdentifyProgramPath() {
  char exe[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (length <= 0) return "zu-identify";
  const std::string path(exe, static_cast<size_t>(length));
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "zu-identify" : path.substr(0, slash) + "/zu-identify";
}

IdentifyOutcome RunIdentify(const std::string& program, const std::string& plugin,
                            const std::vector<std::string>& names, std::chrono::milliseconds limit) {
  std::vector<std::string> args = {program, "--once", "--json", "--plugin", plugin};
  for (const std::string& name : names) {
    args.push_back("--only");
    args.push_back(name);
  }
  // These pointers aim into args, which must not change before the fork. Building them here keeps
  // allocation out of the child.
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  const kit::UniqueFd in(open("/dev/null", O_RDONLY | O_CLOEXEC));
  if (!in) Fail("cannot open /dev/null");
  Pipe out = MakePipe();
  Pipe err = MakePipe();
  const Clock::time_point deadline = Clock::now() + limit;
  const pid_t pid = fork();
  if (pid < 0) Fail("cannot start a process");
  if (pid == 0) StartChild(program.c_str(), argv.data(), in.get(), out.write.get(), err.write.get());
  // The parent's own write ends must be closed, or its reads would never see the end of the
  // output.
  out.write.Reset();
  err.write.Reset();

  IdentifyOutcome outcome;
  bool ended = false;
  try {
    ended = ReadUntilEnd(out.read.get(), err.read.get(), deadline, outcome);
  } catch (...) {
    kill(pid, SIGKILL);
    Reap(pid);
    throw;
  }
  if (!ended) {
    outcome.timedOut = true;
    kill(pid, SIGKILL);
  }
  outcome.status = Reap(pid);
  // The child may have exited by itself just before the kill; a timeout still reports -1.
  if (outcome.timedOut) outcome.status = -1;
  return outcome;
}

}  // namespace visasys::serve
