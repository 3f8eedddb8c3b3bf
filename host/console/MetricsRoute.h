// GET /metrics: the console's metrics (ConsoleMetrics) in Prometheus' text format, the items'
// presence read through the expert on the worker pool. It sits in the same router as the
// API, behind the same guards (host, origin, token: ConsoleService.h).
#pragma once

#include "host/client/Plugin.h"
#include "host/console/ConsoleMetrics.h"
#include "host/console/Router.h"
#include "host/console/WorkerPool.h"

namespace visasys::serve {

void AddMetricsRoute(Router& router, Expert& expert, WorkerPool& pool, const ConsoleMetrics& metrics);

}  // namespace visasys::serve
