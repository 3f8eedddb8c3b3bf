// The save lock between threads of one process: one holder at a time, handed over on release.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "config/ini/ProfileDocument.h"
#include "config/ini/ProfileSaveLock.h"
#include "config/ini/ProfileTestSupport.h"
#include "foundation/testing/TempDir.h"

namespace {

// Threads repeatedly take the save lock and, while holding it, load a shared file, raise its
// counter by one and save. Atomic tallies record overlapping holds and failed steps; they are
// checked after the joins, then the file is loaded afresh for its count.
TEST(ProfileSaveLockThreads, OneHolderAtATimeAndEverySaveLands) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 50;
  zu::testing::TempDir dir;
  const std::string path = dir.Write("visaconf.ini", "[COUNT]\nN=0\n");
  std::atomic<int> holders{0};
  std::atomic<int> overlaps{0};
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int round = 0; round < kRounds; ++round) {
        ProfileSaveLock lock;
        if (lock.Acquire(path.c_str()) != 0) {
          ++failures;
          continue;
        }
        // fetch_add returns the value before the addition, so anything but 0 means another thread
        // was still inside its hold.
        if (holders.fetch_add(1) != 0) ++overlaps;
        // Read, count up, save: a lost update shows in the final count.
        testsupport::Document doc = testsupport::NewDocument();
        uint32_t n = 0;
        if (ProfileLoad(doc.get(), path.c_str()) != 0 ||
            ProfileGetUnsigned(doc.get(), "COUNT", "N", &n) != 1 ||
            ProfileSetUnsigned(doc.get(), "COUNT", "N", n + 1) != 1 ||
            ProfileSave(doc.get(), path.c_str()) != 0) {
          ++failures;
        }
        // Must precede the lock's release by its destructor at the end of the round, or the next
        // holder could still see 1 and count a false overlap.
        holders.fetch_sub(1);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(overlaps.load(), 0);
  testsupport::Document doc = testsupport::NewDocument();
  ASSERT_EQ(ProfileLoad(doc.get(), path.c_str()), 0);
  uint32_t n = 0;
  ASSERT_EQ(ProfileGetUnsigned(doc.get(), "COUNT", "N", &n), 1);
  // Starting from N=0, 4 threads of 50 rounds must give 200.
  EXPECT_EQ(n, static_cast<uint32_t>(kThreads * kRounds));
}

}  // namespace
