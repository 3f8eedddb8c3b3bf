// UpdateRecorder: an RsrcIdUpdateCallback that records every call, for tests of the cache.
// Test support only (header-only).
//
// Thread-safety: the callback may run on any thread; the accessors take the same lock.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "rsrcidcache/RsrcIdUpdateCallback.h"

namespace zu::testing {

struct RecordedUpdate {
  std::vector<std::string> added;
  std::vector<std::string> changed;
  std::vector<std::string> removed;
};

inline bool operator==(const RecordedUpdate& a, const RecordedUpdate& b) {
  return a.added == b.added && a.changed == b.changed && a.removed == b.removed;
}

inline std::ostream& operator<<(std::ostream& out, const RecordedUpdate& update) {
  const auto list = [&](const char* label, const std::vector<std::string>& names) {
    out << label << " {";
    for (const std::string& name : names) out << ' ' << name;
    out << " }";
  };
  list("added", update.added);
  list(" changed", update.changed);
  list(" removed", update.removed);
  return out;
}

class UpdateRecorder {
 public:
  static constexpr std::chrono::seconds kPatience{60};

  UpdateRecorder()
      : callback([this](const std::vector<std::string>& added,
                        const std::vector<std::string>& changed,
                        const std::vector<std::string>& removed) {
          RecordedUpdate update{added, changed, removed};
          if (onCall_) onCall_(update);
          std::lock_guard<std::mutex> hold(mutex_);
          updates_.push_back(update);
          arrived_.notify_all();
        }) {}
  UpdateRecorder(const UpdateRecorder&) = delete;
  UpdateRecorder& operator=(const UpdateRecorder&) = delete;

  // Runs inside the callback, before the call is recorded. Set it before the cache exists.
  void OnCall(std::function<void(const RecordedUpdate&)> action) { onCall_ = std::move(action); }

  std::vector<RecordedUpdate> Updates() {
    std::lock_guard<std::mutex> hold(mutex_);
    return updates_;
  }
  // Waits until at least `count` calls were recorded; false when they have not been within
  // a bound far above what a working cache needs.
  bool WaitForUpdates(size_t count) {
    std::unique_lock<std::mutex> hold(mutex_);
    return arrived_.wait_for(hold, kPatience, [&] { return updates_.size() >= count; });
  }

  RsrcIdUpdateCallback callback;  // hand this to the cache

 private:
  std::function<void(const RecordedUpdate&)> onCall_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<RecordedUpdate> updates_;
};

}  // namespace zu::testing
