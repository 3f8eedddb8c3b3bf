// The console's JSON API: each route runs the client library's operation of the command of
// the same name on the worker pool and answers with the JSON of its result
// (host/client/ResultJson.h), which is what `visasys --json COMMAND` prints. Routes and
// bodies are listed in web/README.md.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "host/client/Plugin.h"
#include "kit/VisaLibrary.h"
#include "host/console/DiscoverRoute.h"
#include "host/console/Router.h"
#include "host/console/WorkerPool.h"

namespace visasys::serve {

// The largest request body taken (an import file included).
inline constexpr size_t kMaxBodyBytes = 1 << 20;

// Told of every edit the API made (an action word and the names it concerns), after it
// succeeded: the expert sends no notice for some of them (an alias), yet other pages want to
// know.
using EditObserver = std::function<void(const std::string& action, const std::vector<std::string>& names)>;

// Told of every edit the API tried (an action word), how long the expert's call took and the
// HTTP status it was answered with, for the console's metrics.
using EditTimer = std::function<void(const std::string& action, std::chrono::steady_clock::duration took, int status)>;

// `visa` may be null: then the query route answers 501. Without `discover` there is no
// discovery route.
void AddApiRoutes(Router& router, Expert& expert, const kit::VisaLibrary* visa, WorkerPool& pool,
                  EditObserver onEdit, EditTimer onTimed = {}, DiscoverFunction discover = {});

}  // namespace visasys::serve
