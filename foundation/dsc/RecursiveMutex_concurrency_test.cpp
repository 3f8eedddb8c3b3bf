#include <future>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/dsc/RecursiveMutex.h"
#include "foundation/dsc/osdep/RealtimeKernel.h"
#include "foundation/testing/TempDir.h"

namespace zu::dsc {
namespace {

bool TryLockElsewhere(RecursiveMutex& mutex) {
  return std::async(std::launch::async, [&] {
           const bool got = mutex.TryLock();
           if (got) mutex.Unlock();
           return got;
         }).get();
}

TEST(RecursiveMutexTest, OwnerMayLockAgainAndMustUnlockAsOften) {
  RecursiveMutex mutex;
  mutex.Lock();
  EXPECT_TRUE(mutex.TryLock());
  mutex.Lock();
  mutex.Unlock();
  mutex.Unlock();
  EXPECT_FALSE(TryLockElsewhere(mutex)) << "one level is still held";
  mutex.Unlock();
  EXPECT_TRUE(TryLockElsewhere(mutex));
}

TEST(RecursiveMutexTest, UnlockFromANonOwnerLeavesItLocked) {
  RecursiveMutex mutex;
  mutex.Lock();
  std::async(std::launch::async, [&] { mutex.Unlock(); }).get();
  EXPECT_FALSE(TryLockElsewhere(mutex));
  mutex.Unlock();
  EXPECT_TRUE(TryLockElsewhere(mutex));
  // And an unlock of a free mutex by anyone is harmless.
  mutex.Unlock();
  EXPECT_TRUE(TryLockElsewhere(mutex));
}

TEST(RecursiveMutexTest, ExcludesOtherThreads) {
  RecursiveMutex mutex;
  long counter = 0;  // deliberately not atomic: the mutex must protect it
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 5000; ++i) {
        RecursiveMutexGuard outer(mutex);
        RecursiveMutexGuard inner(mutex);
        ++counter;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(counter, 4 * 5000);
}

TEST(RecursiveMutexTest, PriorityInheritingMutexWorksAcrossThreads) {
  zu::testing::TempDir dir;
  osdep::ScopedRealtimeFlagFile flag(dir.Write("realtime", "1"));
  RecursiveMutex mutex;
  ASSERT_TRUE(mutex.PriorityInheritance());
  mutex.Lock();
  mutex.Lock();
  EXPECT_FALSE(TryLockElsewhere(mutex));
  mutex.Unlock();
  mutex.Unlock();
  EXPECT_TRUE(TryLockElsewhere(mutex));
}

}  // namespace
}  // namespace zu::dsc
