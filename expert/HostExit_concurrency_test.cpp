// A host process that ends normally, with the plug-in still loaded or after unloading it,
// whatever order its releases came in: among them the one where a sink drops the expert's
// last reference inside a cache notice, so that the expert's deletion waits for another
// thread. The process must end with status 0 and say nothing: a deletion left to the exit
// of the process may not call into a VISA library whose state the exit has already
// destroyed (a crash, or a use after free under the sanitizers), and what is released
// there must be released whole (LeakSanitizer reports what is not).
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "expert/testing/HostSession.h"
#include "foundation/testing/ChildProcess.h"

namespace {

// Far more than a run needs; reaching it means the process hangs at its end.
constexpr auto kPatience = std::chrono::seconds(120);

// Runs `program` to its end with the test's environment. Nothing when it has not ended
// within kPatience (it is then killed).
std::optional<zu::testing::RunResult> RunToEnd(const std::string& program, const std::vector<std::string>& args) {
  zu::testing::ChildProcess child(program, args);
  return child.FinishWithin(kPatience);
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
    const std::optional<zu::testing::RunResult> ended =
        RunToEnd(ZUVISA_RELEASING_HOST, {ZUVISA_PLUGIN_PATH, session.cachePath, c.order, c.ending});
    ASSERT_TRUE(ended.has_value()) << "the host did not end";
    EXPECT_EQ(ended->status, 0) << ended->out << ended->err;
    EXPECT_EQ(ended->out + ended->err, "");
  }
}

}  // namespace
