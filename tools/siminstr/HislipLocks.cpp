/*
 * Keeps the state of one lock: the exclusive holder, the shared holders and a queue of waiters.
 * Request grants at once, refuses or queues; Release and Forget only free what a session holds and
 * hand nothing on. The caller therefore has to call Settle after them, and again when NextDeadline
 * is reached, to learn which waits ended.
 */
#include "tools/siminstr/HislipLocks.h"

#include <algorithm>

namespace siminstr {

using zu::hislip::LockResult;

// A session's own locks do not stand in its way: with session 1 the only shared holder, an
// exclusive request by 1 passes and one by 2 does not.
bool HislipLocks::Grantable(uint16_t session, const std::string& key) const {
  if (exclusive_ && *exclusive_ != session) return false;
  if (key.empty()) {
    // Exclusive: nobody else may hold the shared lock either.
    return std::all_of(shared_.begin(), shared_.end(), [&](const auto& holder) { return holder.first == session; });
  }
  return shared_.empty() || shared_.begin()->second == key;
}

void HislipLocks::Grant(uint16_t session, const std::string& key) {
  if (key.empty()) {
    exclusive_ = session;
  } else {
    shared_[session] = key;
  }
}

HislipLocks::Outcome HislipLocks::Request(uint16_t session, const std::string& key, uint32_t timeoutMs,
                                          Clock::time_point now) {
  // Earlier waiters come first: a request does not overtake them.
  if (waiters_.empty() && Grantable(session, key)) {
    Grant(session, key);
    return Outcome::kGranted;
  }
  if (timeoutMs == 0) return Outcome::kRefused;
  Waiter waiter{session, key, std::nullopt};
  if (timeoutMs != 0xFFFFFFFFu) waiter.deadline = now + std::chrono::milliseconds(timeoutMs);
  waiters_.push_back(waiter);
  return Outcome::kWaiting;
}

// A session holding both locks gives up the exclusive one first; a second call releases the shared
// one.
LockResult HislipLocks::Release(uint16_t session) {
  if (exclusive_ && *exclusive_ == session) {
    exclusive_.reset();
    return LockResult::kSuccess;
  }
  if (shared_.erase(session) != 0) return LockResult::kSharedReleased;
  return LockResult::kError;
}

void HislipLocks::Forget(uint16_t session) {
  if (exclusive_ && *exclusive_ == session) exclusive_.reset();
  shared_.erase(session);
  // Without this, Settle could grant the lock to a session that is gone.
  waiters_.erase(std::remove_if(waiters_.begin(), waiters_.end(), [&](const Waiter& w) { return w.session == session; }),
                 waiters_.end());
}

std::vector<std::pair<uint16_t, LockResult>> HislipLocks::Settle(Clock::time_point now) {
  std::vector<std::pair<uint16_t, LockResult>> ended;
  for (auto it = waiters_.begin(); it != waiters_.end();) {
    // Granting is tried before the deadline, so a waiter whose time is up still gets a free lock.
    // Each grant already counts for the waiters behind it.
    if (Grantable(it->session, it->key)) {
      Grant(it->session, it->key);
      ended.emplace_back(it->session, LockResult::kSuccess);
    } else if (it->deadline && *it->deadline <= now) {
      ended.emplace_back(it->session, LockResult::kFailure);
    } else {
      ++it;
      continue;
    }
    it = waiters_.erase(it);
  }
  return ended;
}

std::optional<HislipLocks::Clock::time_point> HislipLocks::NextDeadline() const {
  std::optional<Clock::time_point> first;
  // Each waiter brings its own time-out, so the earliest deadline can be anywhere in the queue.
  for (const Waiter& w : waiters_) {
    if (w.deadline && (!first || *w.deadline < *first)) first = w.deadline;
  }
  return first;
}

}  // namespace siminstr
