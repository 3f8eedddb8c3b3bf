#include "tools/identify/BoundedParallel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace identify {
namespace {

// Every index exactly once, and `parallel` calls really at the same time but never more: the
// first calls wait until that many are running, so a pool that ran them one after another
// would be caught (the wait is bounded, and then the count says what happened).
TEST(BoundedParallelTest, EachIndexOnceWithAtMostTheBoundAtATime) {
  struct Case {
    size_t count;
    size_t parallel;
  };
  for (const Case c : {Case{20, 4}, Case{3, 8}, Case{1, 4}, Case{0, 4}, Case{9, 1}}) {
    SCOPED_TRACE(std::to_string(c.count) + " calls, " + std::to_string(c.parallel) + " at a time");
    std::vector<std::atomic<int>> calls(c.count);
    std::mutex mutex;
    std::condition_variable changed;
    size_t running = 0, most = 0, started = 0;
    bool reached = false;  // once true stays true: a waiter woken late still sees it
    const size_t together = std::min(c.count, c.parallel);
    RunBounded(c.count, c.parallel, [&](size_t index) {
      ++calls[index];
      std::unique_lock<std::mutex> lock(mutex);
      ++running;
      most = std::max(most, running);
      reached = reached || running >= together;
      changed.notify_all();
      if (++started <= together) changed.wait_for(lock, std::chrono::seconds(30), [&] { return reached; });
      --running;
      changed.notify_all();
    });
    for (size_t i = 0; i < c.count; ++i) EXPECT_EQ(calls[i].load(), 1) << "index " << i;
    EXPECT_EQ(most, together);
  }
}

}  // namespace
}  // namespace identify
