// POST /api/discover: LAN discovery from the console's host. The console does not include
// discovery/ (scripts/check-layers); the command line hands it the function `visasys
// discover` runs, and the route runs it on the worker pool, one run at a time.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "host/client/Plugin.h"
#include "host/console/HttpMessage.h"
#include "host/console/WorkerPool.h"

namespace visasys::serve {

// Runs discovery for `timeoutMs` (nothing: the command's default), browsing mDNS too when
// asked; answers the JSON text `visasys --json discover` prints. Throws HostError.
using DiscoverFunction =
    std::function<std::string(Expert& expert, std::optional<uint32_t> timeoutMs, bool mdns)>;

// The longest run the page may ask for: the request waits for its answer that long.
inline constexpr uint32_t kMaxDiscoverTimeoutMs = 30000;

class DiscoverRoute {
 public:
  DiscoverRoute(Expert& expert, WorkerPool& pool, DiscoverFunction discover)
      : expert_(expert), pool_(pool), discover_(std::move(discover)) {}

  // Answers with what was found; 409 while another run is going on.
  void Run(HttpResponse& response, std::optional<uint32_t> timeoutMs, bool mdns);

 private:
  Expert& expert_;
  WorkerPool& pool_;
  DiscoverFunction discover_;
  std::atomic<bool> running_{false};
};

}  // namespace visasys::serve
