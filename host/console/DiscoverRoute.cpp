/*
 * Runs one discovery at a time on the worker pool and turns its outcome into an HTTP answer: the
 * JSON found, a 409 when a run is already going on, or an error body when the run throws.
 */
#include "host/console/DiscoverRoute.h"

#include "host/client/Errors.h"
#include "host/console/ApiError.h"

namespace visasys::serve {

namespace {

// Clears the running mark however the run ends.
class RunningMark {
 public:
  explicit RunningMark(std::atomic<bool>& running) : running_(running) {}
  ~RunningMark() { running_.store(false); }
  RunningMark(const RunningMark&) = delete;
  RunningMark& operator=(const RunningMark&) = delete;

 private:
  std::atomic<bool>& running_;
};

}  // namespace

void DiscoverRoute::Run(HttpResponse& response, std::optional<uint32_t> timeoutMs, bool mdns) {
  bool idle = false;
  // Test and set in one step, so of two requests arriving together just one gets through.
  if (!running_.compare_exchange_strong(idle, true)) {
    response = JsonAnswer(409, ErrorJson("discover", VQ_E_ALREADY_IN_USE, "VQ_E_ALREADY_IN_USE",
                                         "a search for instruments is going on already; try again when it is done"));
    return;
  }
  // Made only after the mark was won: a refused request must not clear the mark of the run in
  // progress.
  RunningMark mark(running_);
  // Filled by the job through a reference and read after Run, which therefore has to return only
  // when the job is done.
  std::string found;
  try {
    // On a worker: the run reads the expert's items to tell which are configured.
    pool_.Run([&] { found = discover_(expert_, timeoutMs, mdns); });
  } catch (const HostError& error) {
    response = JsonAnswer(HttpStatusFor(error), ErrorJson(error));
    return;
  } catch (const std::exception& error) {
    response = JsonAnswer(500, ErrorJson("discover", E_FAIL, "E_FAIL", error.what()));
    return;
  }
  response.status = 200;
  response.SetContent(std::move(found), "application/json");
}

}  // namespace visasys::serve
