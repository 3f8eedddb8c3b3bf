/*
 * Blocks the three signals through the thread's signal mask for the object's lifetime and collects
 * them synchronously, with no handler installed.
 */
#include "tools/identify/StopSignals.h"

#include <pthread.h>

#include <cerrno>
#include <ctime>

namespace identify {

StopSignals::StopSignals() {
  sigemptyset(&stop_);
  sigaddset(&stop_, SIGINT);
  sigaddset(&stop_, SIGTERM);
  sigaddset(&stop_, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &stop_, &previous_);
}

StopSignals::~StopSignals() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

int StopSignals::WaitFor(std::chrono::milliseconds wait) const {
  using Clock = std::chrono::steady_clock;
  // Fixed once, so a wait woken early goes on for the remaining time only.
  const Clock::time_point deadline = Clock::now() + wait;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - Clock::now());
    // Once the deadline has passed this is 0, which makes sigtimedwait a poll: a signal already
    // pending is still returned.
    const long long nanoseconds = left.count() > 0 ? left.count() : 0;
    timespec timeout{static_cast<time_t>(nanoseconds / 1000000000), static_cast<long>(nanoseconds % 1000000000)};
    const int signal = sigtimedwait(&stop_, nullptr, &timeout);
    if (signal > 0) return signal;
    // EINTR: another signal (one nobody stops for) woke the wait; the deadline still holds.
    if (errno == EAGAIN || nanoseconds == 0) return 0;
  }
}

}  // namespace identify
