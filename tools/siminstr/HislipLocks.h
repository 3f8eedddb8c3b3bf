// The async lock of zu-siminstr's HiSLIP instrument: one exclusive holder, or any number of
// sessions sharing the lock under one key. A request that cannot be granted at once waits
// for its time-out (0: refused at once; 0xFFFFFFFF: no limit) and is granted, in the order
// of the requests, when the holders let go. A session that goes lets go of its lock and its
// wait.
//
// Thread-safety: one thread (the event loop's).
#pragma once
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "protocol/HislipMessage.h"

namespace siminstr {

class HislipLocks {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Outcome { kGranted, kRefused, kWaiting };

  // key empty: exclusive; otherwise shared under key.
  Outcome Request(uint16_t session, const std::string& key, uint32_t timeoutMs, Clock::time_point now);
  // kSuccess (an exclusive lock released), kSharedReleased, or kError (the session held none).
  zu::hislip::LockResult Release(uint16_t session);
  void Forget(uint16_t session);
  // The waits that ended by now: granted (kSuccess) or timed out (kFailure), by session.
  std::vector<std::pair<uint16_t, zu::hislip::LockResult>> Settle(Clock::time_point now);
  // When the first wait times out, if one waits with a limit.
  std::optional<Clock::time_point> NextDeadline() const;

  bool exclusiveHeld() const { return exclusive_.has_value(); }
  size_t holders() const { return (exclusive_ ? 1 : 0) + shared_.size(); }

 private:
  bool Grantable(uint16_t session, const std::string& key) const;
  void Grant(uint16_t session, const std::string& key);

  struct Waiter {
    uint16_t session;
    std::string key;
    std::optional<Clock::time_point> deadline;  // none: no limit
  };
  std::optional<uint16_t> exclusive_;
  std::map<uint16_t, std::string> shared_;  // holders of the shared lock, all under one key
  std::deque<Waiter> waiters_;
};

}  // namespace siminstr
