/*
 * Answers /metrics by rendering the text on the worker pool, or with a JSON error when that throws
 * HostError.
 */
#include "host/console/MetricsRoute.h"

#include "host/client/Errors.h"
#include "host/client/ExpertItems.h"
#include "host/console/ApiError.h"
#include "host/console/MetricsText.h"

namespace visasys::serve {

void AddMetricsRoute(Router& router, Expert& expert, WorkerPool& pool, const ConsoleMetrics& metrics) {
  // The handler keeps references, so the expert, pool and metrics must outlive the router.
  router.Get("/metrics", [&expert, &pool, &metrics](const HttpRequest&, HttpResponse& response) {
    std::string text;
    try {
      pool.Run([&] { text = metrics.Render(AllItems(expert)); });
    } catch (const HostError& error) {
      response = JsonAnswer(HttpStatusFor(error), ErrorJson(error));
      return;
    }
    response.SetContent(std::move(text), kMetricsContentType);
  });
}

}  // namespace visasys::serve
