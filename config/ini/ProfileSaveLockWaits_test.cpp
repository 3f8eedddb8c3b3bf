// A holder of the save lock that does not let go: another process, another thread of this
// process, or a thread of the parent of a forked child. A saver gives up within its bound
// with -13 and the file as it was, and saves once the hold ends.
//
// Every wait of the test is bounded: the savers whose wait is looked at run in children
// that report through a pipe, read with a time-out, so that a saver that waits for ever
// fails the test instead of hanging it.
#include <time.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "config/ini/ProfileDocument.h"
#include "config/ini/ProfileSaveLock.h"
#include "config/ini/ProfileTestSupport.h"
#include "foundation/testing/FileContents.h"
#include "foundation/testing/TempDir.h"
#include "foundation/testing/DirectoryLockHolder.h"
#include "foundation/testing/PipeBytes.h"
#include "foundation/text/DirectoryOfPath.h"

namespace {

using zu::testing::ReceiveByte;
using zu::testing::SendByte;

using testsupport::Document;
using testsupport::NewDocument;

constexpr int kGuardSeconds = 60;  // against a hang, not a measure of time

// Ends a child that may still be waiting, and reaps it.
void Reap(pid_t child) {
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
}

std::string FileSaying(const char* text) {
  return std::string("[ALIASES]\nAlias0 = \"") + text + "\"\n\n";
}

int32_t Save(const std::string& path, const char* text) {
  Document doc = NewDocument();
  ProfileSetCaseSensitive(doc.get(), 1);
  if (ProfileSetText(doc.get(), "ALIASES", "Alias0", text, 1, 1) != 1) return -1;
  return ProfileSave(doc.get(), path.c_str());
}

// The result of a save in a child as one byte: 's' saved, 'r' refused with -13, 'f' other.
char SaveResultByte(int32_t r) { return r == 0 ? 's' : r == PROFILE_E_ACCESS ? 'r' : 'f'; }

// A child that saves `text` to `path` and reports the result byte, twice: now, and again
// after it read a byte on *again.
pid_t ForkTwoSaves(const std::string& path, int* report, int* again) {
  int up[2];
  int down[2];
  if (::pipe2(up, O_CLOEXEC) != 0 || ::pipe2(down, O_CLOEXEC) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    SendByte(up[1], SaveResultByte(Save(path, "first")));
    char c;
    if (::read(down[0], &c, 1) != 1) ::_exit(1);
    SendByte(up[1], SaveResultByte(Save(path, "second")));
    ::_exit(0);
  }
  ::close(up[1]);
  ::close(down[0]);
  *report = up[0];
  *again = down[1];
  return child;
}

TEST(ProfileSaveLockWaits, AnotherProcessHoldingItMakesASaveGiveUpAndTheFileStays) {
  zu::testing::TempDir dir;
  const std::string path = dir.Write("visaconf.ini", FileSaying("old"));
  int release = -1;
  const pid_t holder = zu::testing::ForkDirectoryLockHolder(path, &release);
  ASSERT_GT(holder, 0);
  int report = -1;
  int again = -1;
  const pid_t saver = ForkTwoSaves(path, &report, &again);
  ASSERT_GT(saver, 0);
  EXPECT_EQ(ReceiveByte(report), 'r') << "the save did not give up while another process held the lock";
  EXPECT_EQ(zu::testing::ReadFileOr(path, "<none>"), FileSaying("old"));
  SendByte(release, 'g');
  int status = 0;
  ASSERT_EQ(::waitpid(holder, &status, 0), holder);
  SendByte(again, 'g');
  EXPECT_EQ(ReceiveByte(report), 's');
  EXPECT_EQ(zu::testing::ReadFileOr(path, "<none>"), FileSaying("second"));
  Reap(saver);
  for (int fd : {release, report, again}) ::close(fd);
}

// A process that holds the save lock of `path` for `steps` steps of `step` each, and shows at
// every step that it gets somewhere (a file of its own made and renamed in the directory, as a
// save makes its temporary file), then lets go: a live saver slower than the bound.
pid_t ForkBusyHolder(const std::string& path, int steps, std::chrono::milliseconds step) {
  int up[2];
  if (::pipe2(up, O_CLOEXEC) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    ProfileSaveLock lock;
    SendByte(up[1], lock.Acquire(path.c_str()) == 0 ? 'h' : 'x');
    const std::string dir = zu::text::DirectoryOfPath(path);
    for (int i = 0; i < steps; ++i) {
      timespec pause{0, static_cast<long>(step.count()) * 1000000L};
      while (::clock_nanosleep(CLOCK_MONOTONIC, 0, &pause, &pause) == EINTR) {
      }
      const std::string part = dir + "/busy.TMP";
      const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      if (fd < 0 || ::close(fd) != 0 || ::rename(part.c_str(), (dir + "/busy").c_str()) != 0) ::_exit(1);
    }
    ::_exit(0);
  }
  ::close(up[1]);
  const char held = ReceiveByte(up[0]);
  ::close(up[0]);
  return held == 'h' ? child : -1;
}

// A holder that keeps going is waited for, however long it takes in all: only one that gets
// nowhere makes a saver give up.
TEST(ProfileSaveLockWaits, ASaverWaitsForAHolderThatKeepsGoingLongerThanTheBound) {
  zu::testing::TempDir dir;
  const std::string path = dir.Write("visaconf.ini", FileSaying("old"));
  // Six steps of 300 ms: twice the second without progress after which a saver gives up,
  // with never more than a third of it between two steps.
  const pid_t holder = ForkBusyHolder(path, 6, std::chrono::milliseconds(300));
  ASSERT_GT(holder, 0);
  int report = -1;
  int again = -1;
  const pid_t saver = ForkTwoSaves(path, &report, &again);
  ASSERT_GT(saver, 0);
  EXPECT_EQ(ReceiveByte(report), 's') << "the save gave up on a holder that was getting somewhere";
  EXPECT_EQ(zu::testing::ReadFileOr(path, "<none>"), FileSaying("first"));
  int status = 0;
  ASSERT_EQ(::waitpid(holder, &status, 0), holder);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "holder status " << status;
  SendByte(again, 'g');
  EXPECT_EQ(ReceiveByte(report), 's');
  Reap(saver);
  for (int fd : {report, again}) ::close(fd);
}

// A thread that holds the lock of `path` until told to let go.
class HoldingThread {
 public:
  explicit HoldingThread(const std::string& path)
      : thread_([this, path] {
          ProfileSaveLock lock;
          const int32_t r = lock.Acquire(path.c_str());
          std::unique_lock<std::mutex> guard(mutex_);
          result_ = r;
          taken_ = true;
          changed_.notify_all();
          changed_.wait(guard, [this] { return letGo_; });
        }) {}
  ~HoldingThread() {
    LetGo();
    thread_.join();
  }
  // The holder's result of Acquire, once it has one (bounded).
  int32_t Taken() {
    std::unique_lock<std::mutex> guard(mutex_);
    if (!changed_.wait_for(guard, std::chrono::seconds(kGuardSeconds), [this] { return taken_; })) {
      return -1;
    }
    return result_;
  }
  void LetGo() {
    std::lock_guard<std::mutex> guard(mutex_);
    letGo_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool taken_ = false;
  bool letGo_ = false;
  int32_t result_ = -1;
  std::thread thread_;
};

TEST(ProfileSaveLockWaits, AThreadOfThisProcessHoldingItMakesAnotherThreadsSaveGiveUp) {
  zu::testing::TempDir dir;
  const std::string path = dir.Write("visaconf.ini", FileSaying("old"));
  HoldingThread holder(path);
  ASSERT_EQ(holder.Taken(), 0);
  // Another thread of the same process: it waits in the process's queue, within its bound.
  std::mutex mutex;
  std::condition_variable changed;
  bool done = false;
  int32_t saved = 1;
  std::thread saver([&] {
    const int32_t r = Save(path, "new");
    std::lock_guard<std::mutex> guard(mutex);
    saved = r;
    done = true;
    changed.notify_all();
  });
  bool gaveUp;
  {
    std::unique_lock<std::mutex> guard(mutex);
    gaveUp = changed.wait_for(guard, std::chrono::seconds(kGuardSeconds), [&] { return done; });
  }
  const std::string during = zu::testing::ReadFileOr(path, "<none>");
  holder.LetGo();  // ends the wait of a saver that would wait for ever
  saver.join();
  EXPECT_TRUE(gaveUp) << "the save waited for the holder for ever";
  EXPECT_EQ(saved, PROFILE_E_ACCESS);
  EXPECT_EQ(during, FileSaying("old"));
  EXPECT_EQ(Save(path, "new"), 0);
}

TEST(ProfileSaveLockWaits, AForkedChildIsNotStuckBehindAHoldOfAThreadItDidNotInherit) {
  zu::testing::TempDir dir;
  const std::string path = dir.Write("visaconf.ini", FileSaying("old"));
  HoldingThread holder(path);
  ASSERT_EQ(holder.Taken(), 0);
  int report = -1;
  int again = -1;
  const pid_t child = ForkTwoSaves(path, &report, &again);
  ASSERT_GT(child, 0);
  // The parent's thread still holds the lock: the child gives up instead of waiting for ever.
  EXPECT_EQ(ReceiveByte(report), 'r') << "the child did not come back while the parent held the lock";
  EXPECT_EQ(zu::testing::ReadFileOr(path, "<none>"), FileSaying("old"));
  holder.LetGo();
  // Once the parent's hold ended, the child saves like any other process.
  ProfileSaveLock probe;
  ASSERT_EQ(probe.Acquire(path.c_str()), 0);
  probe.Release();
  SendByte(again, 'g');
  EXPECT_EQ(ReceiveByte(report), 's');
  EXPECT_EQ(zu::testing::ReadFileOr(path, "<none>"), FileSaying("second"));
  Reap(child);
  ::close(report);
  ::close(again);
}

TEST(ProfileSaveLockWaits, TheLocksDescriptorIsClosedInAProgramStartedByTheHolder) {
  zu::testing::TempDir dir;
  const std::string path = dir.Write("visaconf.ini", FileSaying("old"));
  ProfileSaveLock lock;
  ASSERT_EQ(lock.Acquire(path.c_str()), 0);
  // A shell started now lists its descriptors; none of them may be the locked directory.
  const std::string listing = dir.File("fds");
  const std::string command = "ls -l /proc/self/fd/ > " + listing + " 2>&1";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const std::string fds = zu::testing::ReadFileOr(listing, "");
  ASSERT_NE(fds.find("/proc/"), std::string::npos) << fds;
  EXPECT_EQ(fds.find(dir.path() + "\n"), std::string::npos) << fds;
}

}  // namespace
