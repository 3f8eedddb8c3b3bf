/*
 * Checks locks between processes with the real flock, and error reports and repetition with a bad
 * descriptor or a replaced call. The parent holds a lock through the fixture's descriptor while a
 * forked child tries for its own, and the child's answer comes back as its exit status. The
 * replaced flock keeps its counters in globals, which a test resets before it relies on them.
 */
#include "filewatch/internal/FileLockImpl.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "foundation/err/Exception.h"
#include "foundation/os/SystemCalls.h"
#include "foundation/testing/TempDir.h"

namespace zuafa {
namespace {

using zu::dsc::os::RealSystemCalls;
using zu::dsc::os::ScopedSystemCalls;
using zu::dsc::os::SystemCalls;

class FileLockTest : public ::testing::Test {
 protected:
  FileLockTest() : path_(dir_.File("locked")) {
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  }
  ~FileLockTest() override { ::close(fd_); }

  // Runs `body` in a child process with its own descriptor on the file; its exit status.
  template <typename Body>
  int InChild(Body body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      // A flock lock belongs to the open file description, which fork shares: on the inherited
      // descriptor the child would already hold the parent's lock. A new open makes it a rival.
      const int fd = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
      ::_exit(fd < 0 ? 100 : body(fd));
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // 100 (open failed) and 200 (child did not exit normally) lie outside the answers 0 to 2 of
    // the bodies, so neither passes for a result.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 200;
  }

  // Must stay declared before path_, which the constructor builds from it.
  zu::testing::TempDir dir_;
  std::string path_;
  int fd_;
};

TEST_F(FileLockTest, ExclusiveHolderKeepsOtherProcessesOutUntilUnlock) {
  FileLock lock(fd_);
  ASSERT_TRUE(lock.LockExclusive());
  // 0: refused without error, 1: granted, 2: error.
  auto trySharedElsewhere = [](int fd) {
    zuerr::ErrorStatus status;
    // A granted lock ends with the child, whose exit closes the only descriptor of that
    // description, so it cannot disturb the next step.
    const bool granted = FileLock(fd, status).TryLockShared(status);
    return status.IsError() ? 2 : granted ? 1 : 0;
  };
  EXPECT_EQ(InChild(trySharedElsewhere), 0);
  ASSERT_TRUE(lock.Unlock());
  EXPECT_EQ(InChild(trySharedElsewhere), 1);

  ASSERT_TRUE(lock.LockShared());
  EXPECT_EQ(InChild(trySharedElsewhere), 1);  // shared holders coexist
  EXPECT_EQ(InChild([](int fd) { return FileLock(fd).TryLockExclusive() ? 1 : 0; }), 0);
}

TEST_F(FileLockTest, FailuresReportTheirLineAndErrno) {
  struct Case {
    const char* name;
    bool (FileLock::*operation)(zuerr::ErrorStatus&);
    int line;
  };
  const Case cases[] = {
      {"LockShared", &FileLock::LockShared, 218},
      {"LockExclusive", &FileLock::LockExclusive, 218},
      {"Unlock", &FileLock::Unlock, 218},
      {"TryLockShared", &FileLock::TryLockShared, 237},
      {"TryLockExclusive", &FileLock::TryLockExclusive, 237},
  };
  for (const Case& c : cases) {
    zuerr::ErrorStatus status;
    // The status is still clear, so 1000 is kept and flock itself fails with EBADF (9).
    FileLock closed(1000, status);  // not an open descriptor
    EXPECT_FALSE((closed.*c.operation)(status)) << c.name;
    EXPECT_EQ(status.code(), -52008) << c.name;
    EXPECT_EQ(std::string(status.json()),
              std::string(R"({"error_constant":"zuapalerr_osFault",)"
                          R"("file":"zuafa/internal/FileLockImpl","line":)") +
                  std::to_string(c.line) +
                  R"(,"component":"zuVISAsys","internal_error":{"api":"errno","code":9,)"
                  R"("string":"Bad file descriptor"}})")
        << c.name;
  }
  try {
    FileLock(1000).LockExclusive();
    ADD_FAILURE() << "no exception";
  } catch (const zuerr::Exception& e) {
    EXPECT_EQ(e.code(), -52008);
    EXPECT_NE(std::string(e.what()).find(R"("line":218)"), std::string::npos);
  }
}

int interruptionsLeft = 0;
int flockCalls = 0;
int InterruptedFlock(int fd, int operation) {
  ++flockCalls;
  if (interruptionsLeft > 0) {
    --interruptionsLeft;
    errno = EINTR;
    return -1;
  }
  return ::flock(fd, operation);
}

TEST_F(FileLockTest, InterruptedCallsAreRepeatedAndAFailedStatusSkipsThem) {
  SystemCalls calls = RealSystemCalls();
  calls.flock = InterruptedFlock;
  ScopedSystemCalls scope(calls);
  interruptionsLeft = 2;
  flockCalls = 0;
  zuerr::ErrorStatus status;
  FileLock lock(fd_, status);
  EXPECT_TRUE(lock.LockExclusive(status));
  // Two interrupted calls and the one that went through.
  EXPECT_EQ(flockCalls, 3);
  EXPECT_FALSE(status.IsError());

  zuerr::ErrorStatus failed;
  failed.SetCode(-1);
  FileLock none(fd_, failed);
  EXPECT_EQ(none.descriptor(), -1);
  flockCalls = 0;
  EXPECT_FALSE(none.Unlock(failed));
  // The error already in the status ends Unlock before flock; the descriptor -1 alone would still
  // have cost one call.
  EXPECT_EQ(flockCalls, 0);
}

}  // namespace
}  // namespace zuafa
