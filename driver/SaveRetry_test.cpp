/*
 * Runs the retry loop on a scripted save and a pause that only records its length, so no case
 * touches a file or waits, and measures the real sleep separately on the monotonic clock.
 */
#include "driver/SaveRetry.h"

#include <ctime>
#include <vector>

#include <gtest/gtest.h>

namespace zu::driver {
namespace {

int64_t MonotonicNanoseconds() {
  timespec now;
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

TEST(SaveRetryTest, RetriesOnlyWhileAccessIsRefusedAndAtMostTenTimes) {
  const struct {
    const char* what;
    std::vector<int32_t> results;  // what the save returns, attempt by attempt
    int expectedAttempts;
    int32_t expectedResult;
  } cases[] = {
      {"saved at once", {0}, 1, 0},
      {"nothing to save", {2}, 1, 2},
      {"another failure is not retried", {-8}, 1, -8},
      {"refused twice, then saved", {-14, -14, 0}, 3, 0},
      {"refused, then another failure", {-14, -8}, 2, -8},
      {"refused nine times, saved on the last attempt",
       {-14, -14, -14, -14, -14, -14, -14, -14, -14, 0}, 10, 0},
      {"refused every time", std::vector<int32_t>(12, -14), 10, -14},
  };
  for (const auto& c : cases) {
    int attempts = 0;
    std::vector<uint32_t> pauses;
    // at() throws if the loop asks for more attempts than the row scripts. The last row scripts 12
    // refusals, so an eleventh attempt would show up as a wrong count.
    const int32_t result = SaveRetryingWhileRefused(
        [&] { return c.results.at(static_cast<size_t>(attempts++)); },
        [&](uint32_t ms) { pauses.push_back(ms); });
    EXPECT_EQ(result, c.expectedResult) << c.what;
    EXPECT_EQ(attempts, c.expectedAttempts) << c.what;
    // Three attempts must give {5, 5} and one attempt an empty list; expectedAttempts is at least
    // 1 in each row, so the size cannot wrap.
    EXPECT_EQ(pauses, std::vector<uint32_t>(static_cast<size_t>(c.expectedAttempts - 1), 5u))
        << c.what << ": one pause of 5 ms between two attempts, none after the last";
  }
}

TEST(SaveRetryTest, SleepLastsAtLeastTheTimeAsked) {
  for (uint32_t ms : {0u, 1u, 5u, 23u}) {
    const int64_t start = MonotonicNanoseconds();
    SleepMilliseconds(ms);
    // Only the lower bound is checked, because a busy machine may wake the thread late.
    EXPECT_GE(MonotonicNanoseconds() - start, static_cast<int64_t>(ms) * 1000000) << ms;
  }
}

}  // namespace
}  // namespace zu::driver
