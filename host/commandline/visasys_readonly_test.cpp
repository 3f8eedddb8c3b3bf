// visasys on a copy of the demo system whose directory is mounted read-only: a bind mount in
// a private mount namespace of the program's own (util-linux's unshare, as root), so that
// nothing outside it changes. Commands that only read work; a change says why it cannot be
// made; the files stay as they were.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "foundation/testing/ChildProcess.h"
#include "foundation/testing/Emulation.h"
#include "foundation/testing/FileContents.h"
#include "host/testing/DemoSystem.h"

namespace visasys::testing {
namespace {

using ::testing::HasSubstr;
using zu::testing::ChildOptions;
using zu::testing::RunResult;
using zu::testing::ReadFile;

const std::string kProgram = VISASYS_PROGRAM;
const std::string kDemo = VISASYS_DEMO_DIR;
const std::string kUnshare = "/usr/bin/unshare";

// Mounts $1 read-only on itself in the namespace, then runs the rest of the words.
const std::string kReadOnlyMount =
    "mount --make-rprivate / && mount --bind \"$1\" \"$1\" && mount -o remount,bind,ro \"$1\" && "
    "shift && exec \"$@\"";

class VisasysReadOnlyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (zu::testing::RunningUnderEmulation()) {
      GTEST_SKIP() << "inside the namespace the program would run without the emulator";
    }
    if (::geteuid() != 0) GTEST_SKIP() << "a private mount namespace needs root";
    if (!zu::testing::FileExists(kUnshare)) GTEST_SKIP() << kUnshare << " is not installed";
    const RunResult probe = InReadOnlyCopy({"/bin/sh", "-c", "! touch \"$0/probe\" 2>/dev/null", demo_.Dir()});
    if (probe.status != 0) GTEST_SKIP() << "no read-only bind mount here: " << probe.err;
  }

  RunResult InReadOnlyCopy(const std::vector<std::string>& command) {
    std::vector<std::string> args = {"-m", "/bin/sh", "-c", kReadOnlyMount, "sh", demo_.Dir()};
    args.insert(args.end(), command.begin(), command.end());
    ChildOptions options;
    options.native = true;
    return demo_.Run(kUnshare, args, options);
  }

  DemoSystem demo_{kDemo};
};

TEST_F(VisasysReadOnlyTest, ReadingCommandsWorkAndAChangeSaysWhyItCannotBeMade) {
  const std::string config = ReadFile(demo_.ConfigFile());
  const std::string cache = ReadFile(demo_.CacheFile());

  const RunResult list = InReadOnlyCopy({kProgram, "list"});
  EXPECT_EQ(list.status, 0) << list.err;
  EXPECT_EQ(list.err, "");
  EXPECT_THAT(list.out, HasSubstr("Quendrix"));  // the cache file was read
  EXPECT_THAT(list.out, HasSubstr("\n19 items\n"));

  const RunResult show = InReadOnlyCopy({kProgram, "show", "GPIB0::5::INSTR"});
  EXPECT_EQ(show.status, 0) << show.err;
  EXPECT_THAT(show.out, HasSubstr("QX51004417"));

  const RunResult alias = InReadOnlyCopy({kProgram, "alias", "GPIB0::5::INSTR", "meter"});
  EXPECT_NE(alias.status, 0);
  EXPECT_THAT(alias.err, HasSubstr("Read-only file system"));

  EXPECT_EQ(ReadFile(demo_.ConfigFile()), config);
  EXPECT_EQ(ReadFile(demo_.CacheFile()), cache);
}

// Nobody has written the cache file, and it cannot be created: no instrument has an
// identification, and the rest of the list is as always.
TEST_F(VisasysReadOnlyTest, AMissingCacheFileThatCannotBeCreatedReadsAsEmpty) {
  ASSERT_EQ(std::remove(demo_.CacheFile().c_str()), 0);
  const RunResult list = InReadOnlyCopy({kProgram, "list"});
  EXPECT_EQ(list.status, 0) << list.err;
  EXPECT_EQ(list.err, "");
  EXPECT_THAT(list.out, HasSubstr("ASRL1::INSTR"));
  EXPECT_THAT(list.out, ::testing::Not(HasSubstr("QX51004417")));
  EXPECT_FALSE(zu::testing::FileExists(demo_.CacheFile()));
}

}  // namespace
}  // namespace visasys::testing
