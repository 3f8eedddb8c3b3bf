// Deadline: the one moment by which a whole discovery run is over. Every wait of the run
// (a poll, a connect, a read) is bounded by what is left of it, so no single peer can
// stretch the run.
//
// Thread-safety: a plain value, safe to copy and to read from any thread.
#pragma once

#include <algorithm>
#include <chrono>

namespace zu::discovery {

class Deadline {
 public:
  using Clock = std::chrono::steady_clock;
  explicit Deadline(std::chrono::milliseconds span) : end_(Clock::now() + span) {}

  // Milliseconds left, 0 once passed: a poll timeout.
  int LeftMs() const {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end_ - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 1 << 30));
  }
  bool Passed() const { return Clock::now() >= end_; }

 private:
  Clock::time_point end_;
};

}  // namespace zu::discovery
