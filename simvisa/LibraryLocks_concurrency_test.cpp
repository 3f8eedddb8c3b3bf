// Many sessions of one process taking and releasing exclusive and shared locks of one
// resource at once: never two exclusive holders, never an exclusive beside a shared one, and
// a holder's I/O is never refused.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "simvisa/LibraryFixture.h"
#include "simvisa/LockStatus.h"

namespace simvisa {
namespace {

using testing::LibraryTest;

constexpr int kThreads = 6;
constexpr int kRounds = 60;
constexpr uint32_t kLockWaitMs = 30000;  // a bound for a broken run only

TEST_F(LibraryTest, LocksTakenFromManyThreadsNeverOverlap) {
  Describe("resources:\n  GPIB0::5::INSTR: {}\n");
  std::atomic<int> exclusiveInside{0}, sharedInside{0}, overlaps{0}, failures{0};
  int guardedCount = 0;  // touched only under an exclusive lock: a data race if two hold one
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      ViSession vi = 0;
      if (viOpen(rm_, t % 2 ? "GPIB0::5::INSTR" : "gpib::5", 0, 0, &vi) != kSuccess) {
        ++failures;
        return;
      }
      for (int round = 0; round < kRounds; ++round) {
        const bool exclusive = (t + round) % 3 == 0;
        char key[256] = "";
        if (viLock(vi, exclusive ? kLockExclusive : kLockShared, kLockWaitMs, exclusive ? nullptr : "team", key) !=
            kSuccess) {
          ++failures;
          continue;
        }
        std::atomic<int>& mine = exclusive ? exclusiveInside : sharedInside;
        const int before = mine++;
        if (exclusive ? before != 0 || sharedInside != 0 : exclusiveInside != 0) ++overlaps;
        if (exclusive) ++guardedCount;
        ViUInt32 written = 0;
        if (viWrite(vi, reinterpret_cast<ViConstBuf>("*CLS\n"), 5, &written) != kSuccess) ++failures;
        --mine;
        if (viUnlock(vi) != kSuccess) ++failures;
      }
      viClose(vi);
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(overlaps, 0);
  int expected = 0;
  for (int t = 0; t < kThreads; ++t) {
    for (int round = 0; round < kRounds; ++round) expected += (t + round) % 3 == 0;
  }
  EXPECT_EQ(guardedCount, expected);
}

}  // namespace
}  // namespace simvisa
