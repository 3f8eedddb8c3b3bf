// A host process that ends normally, with the plug-in still loaded or after unloading it,
// whatever order its releases came in: among them the one where a sink drops the expert's
// last reference inside a cache notice, so that the expert's deletion waits for another
// thread. The process must end with status 0 and say nothing: a deletion left to the exit
// of the process may not call into a VISA library whose state the exit has already
// destroyed (a crash, or a use after free under the sanitizers), and what is released
// there must be released whole (LeakSanitizer reports what is not).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "expert/testing/HostSession.h"
#include "foundation/testing/Emulation.h"

extern char** environ;

namespace {

// Far more than a run needs; reaching it means the process hangs at its end.
constexpr auto kPatience = std::chrono::seconds(120);

struct Ended {
  int status = -1;     // the exit status; 128 + the signal's number when killed
  std::string output;  // standard output and error together
};

// Runs `argv` to its end with the test's environment. Nothing when it has not ended within
// kPatience (it is then killed).
std::optional<Ended> RunToEnd(std::vector<std::string> argv) {
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
  std::vector<char*> words;
  for (std::string& word : argv) words.push_back(word.data());
  words.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, words.front(), &actions, nullptr, words.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  if (spawned != 0) {
    ::close(pipeFds[0]);
    throw std::runtime_error("cannot start " + argv.front() + ": " + std::strerror(spawned));
  }

  Ended ended;
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  bool open = true;
  while (open) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd readable{pipeFds[0], POLLIN, 0};
    const int ready = ::poll(&readable, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    char chunk[4096];
    const ssize_t got = ::read(pipeFds[0], chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      open = false;
    } else {
      ended.output.append(chunk, static_cast<size_t>(got));
    }
  }
  ::close(pipeFds[0]);
  if (open) ::kill(pid, SIGKILL);
  int status = 0;
  pid_t reaped;
  do {
    reaped = ::waitpid(pid, &status, 0);
  } while (reaped < 0 && errno == EINTR);
  if (open || reaped < 0) return std::nullopt;
  ended.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return ended;
}

TEST(HostExit, EndsCleanlyAfterEveryOrderOfReleases) {
  static const struct {
    const char* order;
    const char* ending;
  } kCases[] = {
      {"host-last", "exit"},
      {"host-last", "unload"},
      // The expert's deletion is left to another thread, and no other thread comes: the
      // process ends with it waiting.
      {"sink-last", "exit"},
      {"sink-last", "unload"},
      // The next expert's creation deletes the one that waited.
      {"sink-last-then-create", "exit"},
      {"sink-last-then-create", "unload"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.order) + ", " + c.ending);
    zu::testing::HostSession session;
    const std::optional<Ended> ended = RunToEnd(zu::testing::ProgramArgv(
        ZUVISA_RELEASING_HOST, {ZUVISA_PLUGIN_PATH, session.cachePath, c.order, c.ending}));
    ASSERT_TRUE(ended.has_value()) << "the host did not end";
    EXPECT_EQ(ended->status, 0) << ended->output;
    EXPECT_EQ(ended->output, "");
  }
}

}  // namespace
