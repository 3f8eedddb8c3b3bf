#include "filewatch/internal/DirectoryMonitorImpl.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "foundation/testing/TempDir.h"

namespace zuafa {
namespace {

// One thread waits without a time limit; another stops it. Whether the stop comes before or
// during the wait, the wait must end with false and no error.
TEST(DirectoryMonitorConcurrencyTest, StopFromAnotherThreadEndsABlockedWait) {
  zu::testing::TempDir dir;
  for (int round = 0; round < 50; ++round) {
    DirectoryMonitor monitor(dir.path().c_str());
    std::atomic<int> outcome{-1};
    std::thread waiter([&] {
      zuerr::ErrorStatus status;
      const bool woke = monitor.Wait(nullptr, status);
      outcome = status.IsError() ? 2 : woke ? 1 : 0;
    });
    monitor.RequestStop();
    waiter.join();
    EXPECT_EQ(outcome.load(), 0);
  }
}

TEST(DirectoryMonitorConcurrencyTest, EventWakesAWaiterInAnotherThread) {
  zu::testing::TempDir dir;
  DirectoryMonitor monitor(dir.path().c_str());
  std::atomic<int> fired{-1};
  std::thread waiter([&] {
    int index = -1;
    if (monitor.Wait(&index)) fired = index;
  });
  const int fd = ::open(dir.File("wake").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ::close(fd);
  waiter.join();
  EXPECT_EQ(fired.load(), 0);
}

}  // namespace
}  // namespace zuafa
