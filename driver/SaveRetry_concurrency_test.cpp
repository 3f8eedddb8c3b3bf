#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "driver/SaveRetry.h"

namespace zu::driver {
namespace {

std::atomic<int> signalsSeen{0};
void CountSignal(int) { signalsSeen.fetch_add(1); }

int64_t MonotonicNanoseconds() {
  timespec now;
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Signals keep arriving while the thread sleeps; each one cuts clock_nanosleep short, and
// the sleep must still last the whole time asked.
TEST(SleepMillisecondsTest, SignalsDoNotShortenTheSleep) {
  struct sigaction action = {};
  action.sa_handler = CountSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: the sleep really is interrupted
  struct sigaction previous;
  ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);

  constexpr uint32_t kSleepMs = 200;
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  int64_t slept = 0;
  std::thread sleeper([&] {
    const int64_t start = MonotonicNanoseconds();
    SleepMilliseconds(kSleepMs);
    const int64_t elapsed = MonotonicNanoseconds() - start;
    std::lock_guard<std::mutex> lock(mutex);
    slept = elapsed;
    finished = true;
    done.notify_all();
  });
  // Pace the signals with the wait for the end; the wait itself is the synchronisation.
  {
    std::unique_lock<std::mutex> lock(mutex);
    while (!finished) {
      ::pthread_kill(sleeper.native_handle(), SIGUSR1);
      done.wait_for(lock, std::chrono::milliseconds(2));
    }
  }
  sleeper.join();
  ASSERT_EQ(::sigaction(SIGUSR1, &previous, nullptr), 0);

  EXPECT_GT(signalsSeen.load(), 0);
  EXPECT_GE(slept, static_cast<int64_t>(kSleepMs) * 1000000);
}

}  // namespace
}  // namespace zu::driver
