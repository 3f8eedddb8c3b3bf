// OneShotSignal: one thread tells others that something has happened, once; they wait for
// it within a bound. Test support only (header-only).
//
// Thread-safety: any thread may raise or wait, at any time.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace zu::testing {

class OneShotSignal {
 public:
  void Raise() {
    std::lock_guard<std::mutex> hold(mutex_);
    raised_ = true;
    changed_.notify_all();
  }
  // True once raised; false when `bound` passed first (a hang shows as a failure).
  bool WaitFor(std::chrono::milliseconds bound) {
    std::unique_lock<std::mutex> hold(mutex_);
    return changed_.wait_for(hold, bound, [this] { return raised_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool raised_ = false;
};

}  // namespace zu::testing
