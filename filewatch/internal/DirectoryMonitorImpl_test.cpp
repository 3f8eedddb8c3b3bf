/*
 * Runs directory waits against real temporary directories and a real inotify queue, and replaces
 * single system calls to bring about interruptions, a queue overflow, failed setup and failed
 * reads. Such a test takes the real call table, swaps one entry and installs it through
 * ScopedSystemCalls for the rest of the block. The replacements are plain functions, so their
 * counters and error numbers are globals that must be set before the monitor makes the calls.
 * Comparing the open descriptors before and after shows leaks.
 */
#include "filewatch/internal/DirectoryMonitorImpl.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/err/Exception.h"
#include "foundation/os/SystemCalls.h"
#include "foundation/testing/OpenDescriptors.h"
#include "foundation/testing/TempDir.h"

namespace zuafa {
namespace {

using zu::dsc::os::RealSystemCalls;
using zu::dsc::os::ScopedSystemCalls;
using zu::dsc::os::SystemCalls;

const char kTimedOutAfterZero[] =
    R"({"error_constant":"zuapalerr_operationTimedOut",)"
    R"("file":"zuafa/internal/DirectoryMonitorImpl","line":98,"component":"zuVISAsys",)"
    R"("zuafa_debug":{"requested_timeout_ms":0}})";

// Creates `path` with a single inotify event (IN_CREATE): opening read-only produces no
// watched open or close event.
void CreateQuietly(const std::string& path) {
  // The mask 0xFCE holds neither IN_OPEN (0x20) nor IN_CLOSE_NOWRITE (0x10), which leaves
  // IN_CREATE (0x100). The path must be new: opening an existing file creates nothing and would
  // queue no event.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ::close(fd);
}

class DirectoryMonitorTest : public ::testing::Test {
 protected:
  zu::testing::TempDir dir_;
};

TEST_F(DirectoryMonitorTest, TimeLimitOfZeroReportsExpiryUnlessSomethingIsPending) {
  DirectoryMonitor monitor(dir_.path().c_str());
  {
    zuerr::ErrorStatus status;
    EXPECT_FALSE(monitor.WaitFor(0, nullptr, status));
    EXPECT_EQ(status.code(), -52007);
    EXPECT_STREQ(status.json(), kTimedOutAfterZero);
  }
  CreateQuietly(dir_.File("new"));
  {
    zuerr::ErrorStatus status;
    int fired = -1;
    EXPECT_TRUE(monitor.WaitFor(0, &fired, status));
    EXPECT_EQ(fired, 0);
    EXPECT_FALSE(status.IsError());
  }
  monitor.RequestStop();
  {
    zuerr::ErrorStatus status;
    // The wait above took the only event, so without the stop this call would expire with -52007;
    // a stop is not an error.
    EXPECT_FALSE(monitor.WaitFor(0, nullptr, status));
    EXPECT_FALSE(status.IsError());
  }
}

TEST_F(DirectoryMonitorTest, StopBeforeTheFirstWaitIsPermanentAndWinsOverEvents) {
  DirectoryMonitor monitor(dir_.path().c_str());
  // With this event queued before the stop, both descriptors are readable at the first wait; the
  // false results show that the stop is preferred.
  CreateQuietly(dir_.File("pending"));
  monitor.RequestStop();
  for (int i = 0; i < 3; ++i) {
    zuerr::ErrorStatus status;
    EXPECT_FALSE(monitor.Wait(nullptr, status));  // would block for ever if the stop were lost
    EXPECT_FALSE(status.IsError());
  }
  EXPECT_FALSE(monitor.Wait());
}

std::vector<size_t> readSizes;
ssize_t RecordingRead(int fd, void* buffer, size_t count) {
  // The size is noted before the call, so reads refused because the buffer cannot hold the next
  // event are counted as well.
  readSizes.push_back(count);
  return ::read(fd, buffer, count);
}

TEST_F(DirectoryMonitorTest, LongNameNeedsGrowingReadsAndIsReportedOnce) {
  DirectoryMonitor monitor(dir_.path().c_str());
  // The kernel pads the name with its final zero, 201 bytes, to a multiple of 16, hence 208 and an
  // event of 224 bytes.
  const std::string name(200, 'n');  // event: 16 bytes of header + 208 of padded name
  CreateQuietly(dir_.File(name));
  SystemCalls calls = RealSystemCalls();
  calls.read = RecordingRead;
  ScopedSystemCalls scope(calls);
  readSizes.clear();
  int fired = -1;
  EXPECT_TRUE(monitor.Wait(&fired));
  EXPECT_EQ(fired, 0);
  std::vector<size_t> expected;
  // The buffer starts at 31 and grows by 15 until the 224 bytes fit: 211 is still too small, 226
  // is enough. The bound 239 ends the loop there, as the next size would be 241, so 14 reads are
  // expected.
  for (size_t size = 31; size < 16 + 208 + 15; size += 15) expected.push_back(size);
  EXPECT_EQ(readSizes, expected);  // 31, 46, ..., 226
  zuerr::ErrorStatus status;
  EXPECT_FALSE(monitor.WaitFor(0, nullptr, status));
  EXPECT_EQ(status.code(), -52007);
}

TEST_F(DirectoryMonitorTest, ReadingFilesDoesNotWake) {
  const std::string path = dir_.File("existing");
  // Created before the monitor exists, so the creation itself is not in its queue and cannot
  // satisfy the wait below.
  CreateQuietly(path);
  DirectoryMonitor monitor(dir_.path().c_str());
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  char byte;
  EXPECT_EQ(::read(fd, &byte, 1), 0);
  ::close(fd);
  zuerr::ErrorStatus status;
  EXPECT_FALSE(monitor.WaitFor(0, nullptr, status));
  EXPECT_EQ(status.code(), -52007);
}

TEST_F(DirectoryMonitorTest, ReportsWhichWatchFired) {
  zu::testing::TempDir other;
  const char* paths[] = {dir_.path().c_str(), other.path().c_str()};
  DirectoryMonitor monitor(paths, 2);
  CreateQuietly(other.File("x"));
  int fired = -1;
  EXPECT_TRUE(monitor.Wait(&fired));
  EXPECT_EQ(fired, 1);
  // Made only after the first wait, because two events queued together could be reported as one
  // wake-up.
  CreateQuietly(dir_.File("y"));
  EXPECT_TRUE(monitor.Wait(&fired));
  EXPECT_EQ(fired, 0);
}

int overflowsLeft = 0;
ssize_t OverflowFirst(int fd, void* buffer, size_t count) {
  // The fake record goes out only when the buffer can hold its 16 bytes. The kernel queue is not
  // read, so the real event stays there for a later call.
  if (overflowsLeft > 0 && count >= sizeof(struct inotify_event)) {
    --overflowsLeft;
    struct inotify_event overflow = {};
    overflow.wd = -1;
    overflow.mask = IN_Q_OVERFLOW;
    std::memcpy(buffer, &overflow, sizeof overflow);
    return sizeof overflow;
  }
  return ::read(fd, buffer, count);
}

TEST_F(DirectoryMonitorTest, QueueOverflowIsSkippedAndTheWaitGoesOn) {
  DirectoryMonitor monitor(dir_.path().c_str());
  // A real event must be queued, or select would not find the descriptor readable and the replaced
  // read would not be reached.
  CreateQuietly(dir_.File("real"));
  SystemCalls calls = RealSystemCalls();
  calls.read = OverflowFirst;
  ScopedSystemCalls scope(calls);
  overflowsLeft = 1;
  int fired = -1;
  EXPECT_TRUE(monitor.Wait(&fired));
  EXPECT_EQ(overflowsLeft, 0);
  EXPECT_EQ(fired, 0);  // the real event, not the overflow (whose watch is unknown)
  zuerr::ErrorStatus status;
  EXPECT_FALSE(monitor.WaitFor(0, nullptr, status));  // and nothing is left
}

int selectInterruptions = 0;
int InterruptedSelect(int n, fd_set* r, fd_set* w, fd_set* e, struct timeval* t) {
  if (selectInterruptions > 0) {
    --selectInterruptions;
    errno = EINTR;
    return -1;
  }
  return ::select(n, r, w, e, t);
}

TEST_F(DirectoryMonitorTest, InterruptedSelectIsRepeated) {
  DirectoryMonitor monitor(dir_.path().c_str());
  CreateQuietly(dir_.File("x"));
  SystemCalls calls = RealSystemCalls();
  calls.select = InterruptedSelect;
  ScopedSystemCalls scope(calls);
  selectInterruptions = 2;
  EXPECT_TRUE(monitor.Wait());
  EXPECT_EQ(selectInterruptions, 0);
}

TEST_F(DirectoryMonitorTest, MissingDirectoryFailsAtTheWatchAndLeavesNothingOpen) {
  const std::string missing = dir_.File("absent");
  const std::string expected =
      R"({"error_constant":"zuapalerr_osFault","file":"zuafa/internal/DirectoryMonitorImpl",)"
      R"("line":429,"component":"zuVISAsys","internal_error":{"api":"errno","code":2,)"
      R"("string":"No such file or directory"}})";
  const auto before = zu::testing::OpenDescriptors();
  {
    zuerr::ErrorStatus status;
    // The missing path comes first, so the failure happens before the existing directory is
    // watched.
    const char* paths[] = {missing.c_str(), dir_.path().c_str()};
    DirectoryMonitor monitor(paths, 2, status);
    EXPECT_EQ(status.code(), -52008);
    EXPECT_EQ(std::string(status.json()), expected);
    EXPECT_FALSE(monitor.Wait(nullptr, status));  // a failed status makes the wait a no-op
  }
  try {
    DirectoryMonitor monitor(missing.c_str());
    ADD_FAILURE() << "no exception";
  } catch (const zuerr::Exception& e) {
    EXPECT_EQ(std::string(e.what()), expected);
  }
  EXPECT_EQ(zu::testing::OpenDescriptors(), before);
}

int failErrno = 0;
int FailingPipe(int*, int) {
  errno = failErrno;
  return -1;
}
int fcntlCallsToPass = 0;
int FailingFcntl(int fd, int command, int argument) {
  // With 0 the first call fails; with 1 the first passes and the second fails. The counter keeps
  // falling below zero, so later calls fail as well.
  if (fcntlCallsToPass-- > 0) return ::fcntl(fd, command, argument);
  errno = failErrno;
  return -1;
}
int FailingInotifyInit(int) {
  errno = failErrno;
  return -1;
}
ssize_t FailingRead(int, void*, size_t) {
  errno = failErrno;
  return -1;
}

TEST_F(DirectoryMonitorTest, SetupFailuresReportTheirLines) {
  struct Case {
    int line;
    void (*install)(SystemCalls&);
  };
  const Case cases[] = {
      {124, [](SystemCalls& c) { c.pipe2 = FailingPipe; }},
      {130, [](SystemCalls& c) { c.fcntl = FailingFcntl, fcntlCallsToPass = 0; }},
      {136, [](SystemCalls& c) { c.fcntl = FailingFcntl, fcntlCallsToPass = 1; }},
      {399, [](SystemCalls& c) { c.inotify_init1 = FailingInotifyInit; }},
  };
  const auto before = zu::testing::OpenDescriptors();
  for (const Case& c : cases) {
    SystemCalls calls = RealSystemCalls();
    c.install(calls);
    failErrno = EMFILE;
    ScopedSystemCalls scope(calls);
    zuerr::ErrorStatus status;
    { DirectoryMonitor monitor(dir_.path().c_str(), status); }
    EXPECT_EQ(status.code(), -52008) << c.line;
    const std::string json = status.json();
    EXPECT_NE(json.find(R"("line":)" + std::to_string(c.line) + ","), std::string::npos) << json;
    EXPECT_NE(json.find(R"("internal_error":{"api":"errno","code":24,)"), std::string::npos);
  }
  EXPECT_EQ(zu::testing::OpenDescriptors(), before);
}

TEST_F(DirectoryMonitorTest, FailedReadReportsLine497) {
  DirectoryMonitor monitor(dir_.path().c_str());
  CreateQuietly(dir_.File("x"));
  SystemCalls calls = RealSystemCalls();
  calls.read = FailingRead;
  // EIO is neither an interruption, which is repeated, nor the EINVAL of a buffer that is too
  // small, so the wait must give up.
  failErrno = EIO;
  ScopedSystemCalls scope(calls);
  zuerr::ErrorStatus status;
  EXPECT_FALSE(monitor.Wait(nullptr, status));
  EXPECT_EQ(status.code(), -52008);
  EXPECT_NE(std::string(status.json()).find(R"("line":497,)"), std::string::npos);
}

TEST_F(DirectoryMonitorTest, ThousandMonitorsLeaveNoDescriptorBehindAndNoneIsInheritable) {
  const auto before = zu::testing::OpenDescriptors();
  {
    DirectoryMonitor monitor(dir_.path().c_str());
    const auto inheritable = zu::testing::InheritableSince(before);
    // The message is built only when the check fails, so begin() is not dereferenced on an empty
    // container.
    EXPECT_TRUE(inheritable.empty()) << *inheritable.begin();
    // One inotify descriptor and the two pipe ends.
    EXPECT_EQ(zu::testing::OpenDescriptors().size(), before.size() + 3);
  }
  for (int i = 0; i < 1000; ++i) {
    DirectoryMonitor monitor(dir_.path().c_str());
    if (i % 2 == 0) monitor.RequestStop();
  }
  EXPECT_EQ(zu::testing::OpenDescriptors(), before);
}

}  // namespace
}  // namespace zuafa
