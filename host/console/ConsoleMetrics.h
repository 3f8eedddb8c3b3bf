// ConsoleMetrics: what `visasys serve` counts for `GET /metrics`: the change feed's notices,
// file changes and own edits, and the configuration saves of the API's edits with their
// duration. Thread-safety: every member may be called on any thread (one mutex).
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "host/client/ChangeEvent.h"
#include "host/client/Items.h"

namespace visasys::serve {

class ConsoleMetrics {
 public:
  // An event of the change feed: the expert's notices by kind, other programs' changes.
  void CountChange(const ChangeEvent& event);
  // An edit of the API (`action`: alias, serial, ...), answered with `status`: 2xx saved the
  // configuration file, 5xx failed (the expert could not read or write it), anything else was
  // refused before a save. Counted before the answer goes, so a client that has it sees it.
  void CountEdit(const std::string& action, std::chrono::steady_clock::duration took, int status);

  // The exposition of every metric, the items' presence and kinds included.
  std::string Render(const std::vector<Item>& items) const;

  // The upper bounds of the save duration's histogram, in seconds.
  static const std::array<double, 11>& SaveBuckets();

 private:
  mutable std::mutex mutex_;
  std::map<std::string, uint64_t> notices_;  // by kind
  std::map<std::string, uint64_t> edits_;    // by action
  uint64_t fileChanges_ = 0;
  uint64_t saves_ = 0;
  uint64_t saveFailures_ = 0;
  uint64_t refusedEdits_ = 0;
  std::array<uint64_t, 11> saveBuckets_{};  // saves at or below each bound
  double saveSeconds_ = 0;
};

}  // namespace visasys::serve
