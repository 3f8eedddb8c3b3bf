#include "driver/SaveRetry.h"

#include <cerrno>
#include <ctime>

namespace zu::driver {

void SleepMilliseconds(uint32_t milliseconds) {
  timespec remaining;
  remaining.tv_sec = static_cast<time_t>(milliseconds / 1000u);
  remaining.tv_nsec = static_cast<long>(milliseconds % 1000u) * 1000000L;
  // A relative sleep reports the time left when a signal cut it short; sleep that again.
  // Any other failure (only EINVAL, impossible with these values) ends the sleep.
  while (::clock_nanosleep(CLOCK_MONOTONIC, 0, &remaining, &remaining) == EINTR) {
  }
}

int32_t SaveRetryingWhileRefused(const std::function<int32_t()>& save,
                                 const std::function<void(uint32_t)>& pause) {
  int32_t result = save();
  for (int attempt = 1; attempt < kSaveAttempts && result == kSaveRefusedNoAccess; ++attempt) {
    pause(kSaveRetryPauseMs);
    result = save();
  }
  return result;
}

}  // namespace zu::driver
