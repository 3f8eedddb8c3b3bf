// The fault layers themselves: the numbering of calls, and what the power-loss model keeps.
// The crash-safety tests rely on the model being strict, so its rules are pinned down here.
#include "foundation/testing/FaultInjection.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>

#include "foundation/os/SystemCalls.h"
#include "foundation/testing/FileContents.h"
#include "foundation/testing/TempDir.h"

namespace zu::testing {
namespace {

using dsc::os::Sys;

std::string Read(const std::string& path) { return zu::testing::ReadFileOr(path, "<none>"); }

// Writes through the table, optionally syncing the file.
void WriteFile(const std::string& path, const std::string& bytes, bool sync) {
  const int fd = Sys().open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(Sys().write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  if (sync) {
    ASSERT_EQ(Sys().fsync(fd), 0);
  }
  ASSERT_EQ(Sys().close(fd), 0);
}

void SyncDirectory(const std::string& path) {
  const int fd = Sys().open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(Sys().fsync(fd), 0);
  Sys().close(fd);
}

TEST(CallFaultsTest, FailsExactlyTheNumberedCallOfTheCountedKinds) {
  TempDir dir;
  const std::string path = dir.File("f");
  CallFaults faults(kCallWrite, 2, ENOSPC);
  const int fd = Sys().open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);  // not counted
  ASSERT_GE(fd, 0);
  EXPECT_EQ(Sys().write(fd, "a", 1), 1);
  errno = 0;
  EXPECT_EQ(Sys().write(fd, "b", 1), -1);
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_EQ(Sys().write(fd, "c", 1), 1);
  Sys().close(fd);
  EXPECT_EQ(faults.Calls(), 3);
  EXPECT_EQ(faults.Injected(), 1);
  EXPECT_EQ(Read(path), "ac");
}

TEST(CallFaultsTest, FromThatCallOnEveryCallFailsAndTheTableIsRestoredAfter) {
  TempDir dir;
  {
    CallFaults faults(kAllFileCalls, 1, EIO, CallFaults::Mode::kThatCallAndAllAfter);
    EXPECT_EQ(Sys().open(dir.File("a").c_str(), O_WRONLY | O_CREAT, 0644), -1);
    EXPECT_EQ(Sys().unlink(dir.File("a").c_str()), -1);
    EXPECT_EQ(faults.Injected(), 2);
  }
  EXPECT_EQ(&Sys(), &dsc::os::RealSystemCalls());
}

// The process dies at the numbered call: a write in the middle of its bytes, any other call
// before it is made.
TEST(CallFaultsTest, KillsTheProcessAtTheNumberedCallAWriteHalfway) {
  TempDir dir;
  const std::string path = dir.File("f");
  struct Case {
    long killAt;
    std::string left;
  };
  for (const Case& c : {Case{1, "ab"}, Case{2, "abcd"}, Case{3, "abcdef"}}) {
    std::remove(path.c_str());
    const pid_t child = ::fork();
    if (child == 0) {
      CallFaults kill(kCallWrite | kCallFsync, c.killAt, 0, CallFaults::Mode::kKillTheProcess);
      const int fd = Sys().open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);  // not counted
      if (Sys().write(fd, "abcd", 4) != 4) ::_exit(2);
      Sys().fsync(fd);
      if (Sys().write(fd, "efgh", 4) != 4) ::_exit(2);
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << c.killAt << ": " << status;
    EXPECT_EQ(Read(path), c.left) << c.killAt;
  }
}

// One table of what a power cut keeps, from the rules of a journalling file system that
// orders nothing without a sync.
// Both layers pass on every call they do not count: a slot left out would be a null call.
TEST(CallFaultsTest, BothLayersFillEverySlotOfTheTable) {
  TempDir dir;
  EXPECT_EQ(EmptySlots(dsc::os::RealSystemCalls()), 0u);
  {
    CallFaults faults(kAllFileCalls, 0, EIO);
    EXPECT_EQ(EmptySlots(Sys()), 0u);
  }
  PowerLoss power(dir.path());
  EXPECT_EQ(EmptySlots(Sys()), 0u);
}

TEST(PowerLossTest, KeepsOnlyWhatWasSynced) {
  struct Case {
    const char* name;
    bool syncFile;
    bool syncDirectory;
    const char* expected;  // content of "target" after the cut
  };
  const Case cases[] = {
      // A replacement reaches the disk only with both syncs.
      {"file and directory synced", true, true, "new"},
      {"directory not synced", true, false, "old"},
      // The rename is kept, the unsynced content is not.
      {"file not synced", false, true, ""},
      {"nothing synced", false, false, "old"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.Write("target", "old");
    PowerLoss power(dir.path());
    WriteFile(dir.File("temporary"), "new", c.syncFile);
    ASSERT_EQ(Sys().rename(dir.File("temporary").c_str(), dir.File("target").c_str()), 0);
    if (c.syncDirectory) SyncDirectory(dir.path());
    EXPECT_EQ(Read(dir.File("target")), "new");  // before the cut everything is there
    power.DropUnsyncedData();
    EXPECT_EQ(Read(dir.File("target")), c.expected);
    EXPECT_EQ(Read(dir.File("temporary")), "<none>");
  }
}

TEST(PowerLossTest, UnsyncedCreationAndRemovalAreUndone) {
  TempDir dir;
  dir.Write("kept", "k");
  PowerLoss power(dir.path());
  WriteFile(dir.File("created"), "c", true);
  ASSERT_EQ(Sys().unlink(dir.File("kept").c_str()), 0);
  power.DropUnsyncedData();
  EXPECT_EQ(Read(dir.File("kept")), "k");
  EXPECT_EQ(Read(dir.File("created")), "<none>");

  // After a cut the restored state counts as synced, and work goes on from it.
  WriteFile(dir.File("created"), "c2", true);
  SyncDirectory(dir.path());
  power.DropUnsyncedData();
  EXPECT_EQ(Read(dir.File("created")), "c2");
  EXPECT_EQ(Read(dir.File("kept")), "k");
}

TEST(PowerLossTest, InPlaceRewriteKeepsTheLastSyncedContent) {
  TempDir dir;
  dir.Write("file", "one");
  PowerLoss power(dir.path());
  WriteFile(dir.File("file"), "two", true);
  WriteFile(dir.File("file"), "three", false);
  power.DropUnsyncedData();
  EXPECT_EQ(Read(dir.File("file")), "two");
}

}  // namespace
}  // namespace zu::testing
