// Saving the configuration file while another program keeps it from being written.
//
// The VISA library and its tools rewrite the same file; while one of them holds it, a save is
// refused for lack of access. Such a refusal is usually over within milliseconds, so a save
// is tried again a few times, 5 ms apart, before the refusal is reported.
//
// Thread-safety: the functions keep no state; `save` and `pause` are called on the caller's
// thread only.
#pragma once

#include <cstdint>
#include <functional>

namespace zu::driver {

// Store result of a save that the file system refused for lack of access.
inline constexpr int32_t kSaveRefusedNoAccess = -14;
// Attempts in all, and the pause between two of them.
inline constexpr int kSaveAttempts = 10;
inline constexpr uint32_t kSaveRetryPauseMs = 5;

// Sleeps `milliseconds` on CLOCK_MONOTONIC (a change of the wall clock neither shortens nor
// lengthens it); a signal that interrupts the sleep does not end it early.
void SleepMilliseconds(uint32_t milliseconds);

// Calls `save` until it returns anything but kSaveRefusedNoAccess, at most kSaveAttempts
// times, calling `pause(kSaveRetryPauseMs)` between two attempts. Returns the last result.
int32_t SaveRetryingWhileRefused(const std::function<int32_t()>& save,
                                 const std::function<void(uint32_t)>& pause = SleepMilliseconds);

}  // namespace zu::driver
