// StopSignals: SIGINT, SIGTERM and SIGHUP held back for the whole process, and waited for
// between passes. Blocking them before any thread starts means no thread of a pass is ever
// interrupted; a signal that comes during a pass waits until the pass has ended, which is
// bounded, and then stops the watch.
//
// Thread-safety: construct on the main thread before starting others; WaitFor from the main
// thread only.
#pragma once

#include <signal.h>

#include <chrono>

namespace identify {

class StopSignals {
 public:
  StopSignals();   // blocks the three signals in the calling thread (and the ones it starts)
  ~StopSignals();  // puts the signal mask back
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // Waits up to `wait` for one of the signals; its number, or 0 when the time passed first.
  int WaitFor(std::chrono::milliseconds wait) const;

 private:
  sigset_t stop_;
  sigset_t previous_;
};

}  // namespace identify
