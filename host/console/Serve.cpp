#include "host/console/Serve.h"

#include <poll.h>
#include <sys/signalfd.h>

#include <cerrno>
#include <chrono>
#include <cstring>  // strsignal
#include <iostream>
#include <memory>
#include <system_error>

#include <nlohmann/json.hpp>

#include "host/client/ChangeFeed.h"
#include "host/client/Errors.h"
#include "host/client/Items.h"
#include "host/client/Query.h"
#include "host/client/Text.h"
#include "host/console/ApiError.h"
#include "host/console/ApiRoutes.h"
#include "host/console/ConsoleService.h"
#include "host/console/EventHub.h"
#include "host/console/EventRoute.h"
#include "host/console/HeapMemory.h"
#include "host/console/HttpServer.h"
#include "host/console/ConsoleMetrics.h"
#include "host/console/MetricsRoute.h"
#include "host/console/Router.h"
#include "host/console/Security.h"
#include "host/console/StaticFiles.h"
#include "host/console/TokenFile.h"
#include "host/console/WorkerPool.h"
#include "kit/ErrnoText.h"
#include "kit/ProgramSystemCalls.h"

namespace visasys::serve {

namespace {

using json = nlohmann::ordered_json;

// Event streams open at once.
constexpr size_t kMaxEventStreams = 32;
// Notices queued for one stream before it counts as too slow and is dropped.
constexpr size_t kEventQueueLimit = 256;
// Expert calls at once.
constexpr size_t kExpertWorkers = 3;
// How long a change of the configuration file waits for the console's own edit that saved it
// (recorded once the expert's call has returned) before it counts as another program's.
constexpr std::chrono::milliseconds kEditGrace(250);

// The page: the compiled-in files by their exact paths, nothing else.
void AddPageRoutes(Router& router) {
  router.Get("*", [](const HttpRequest& request, HttpResponse& response) {
    const StaticFile* file = FindStaticFile(request.path);
    if (file == nullptr) {
      response = JsonAnswer(404, ErrorJson("GET " + request.path, VQ_E_RESOURCE_NOT_ACCESSIBLE, "NOT_FOUND", "no such page"));
      return;
    }
    response.SetContent(std::string(reinterpret_cast<const char*>(file->data), file->size), file->contentType);
  });
  router.SetFallback([](const HttpRequest& request, HttpResponse& response) {
    response = JsonAnswer(404, ErrorJson(request.method + " " + request.path, VQ_E_RESOURCE_NOT_ACCESSIBLE,
                                         "NOT_FOUND", "the request cannot be served"));
  });
}

// Waits for a stop signal on `signalFd`; returns its name.
std::string WaitForStop(int signalFd) {
  for (;;) {
    pollfd fd{signalFd, POLLIN, 0};
    const int ready = kit::Sys().poll(&fd, 1, -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) throw HostError(kExitRefused, "waiting for a signal", kit::ErrnoText(errno));
    struct signalfd_siginfo info {};
    const ssize_t got = kit::Sys().read(signalFd, &info, sizeof info);
    if (got == static_cast<ssize_t>(sizeof info)) return strsignal(static_cast<int>(info.ssi_signo));
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    throw HostError(kExitRefused, "waiting for a signal", got < 0 ? kit::ErrnoText(errno) : "short read");
  }
}

void CheckOptions(const ServeOptions& options) {
  if (options.token && options.token->empty()) throw HostError(kExitUsage, "--token: the token may not be empty");
  for (const std::string& origin : options.origins) {
    if (origin.rfind("http://", 0) != 0 && origin.rfind("https://", 0) != 0) {
      throw HostError(kExitUsage, "--origin '" + origin + "': give scheme, host and port, e.g. https://lab.example");
    }
  }
}

std::unique_ptr<WorkerPool> StartExpertWorkers() {
  try {
    return std::make_unique<WorkerPool>(kExpertWorkers);
  } catch (const std::system_error& error) {
    throw HostError(kExitRefused, "starting the console's threads", error.what());
  }
}

// The token requests must carry: given, read from its file, or made up (`generated`) for an
// address other than the default; empty for the default address without one.
std::string RequestToken(const ServeOptions& options, const ListenAddress& address, bool* generated) {
  std::optional<std::string> given = options.token;
  if (options.tokenFile) given = ReadTokenFile(*options.tokenFile);
  *generated = !given && !address.IsDefault();
  return given ? *given : *generated ? NewToken() : std::string();
}

// The query route needs the VISA library's session functions; without them it answers 501.
std::unique_ptr<kit::VisaLibrary> QueryLibrary(const Expert& expert) {
  try {
    return LoadQueryLibrary(expert.path());
  } catch (const HostError& error) {
    std::cerr << "visasys: serve: no instrument queries: " << Visible(error.Line()) << std::endl;
  }
  return nullptr;
}

void PrintAddress(std::ostream& out, const std::string& base, const std::string& token, bool generated) {
  out << "visasys: console at " << base << '\n';
  if (generated) out << "visasys: token " << token << " (printed this once)\n";
  if (generated) out << "visasys: open " << base << "?token=" << token << '\n';
  out.flush();
}

}  // namespace

void Serve(Expert& expert, std::ostream& out, const ServeOptions& options, int signalFd) {
  const ListenAddress address = ParseListen(options.listen.empty() ? kDefaultListen : options.listen);
  CheckOptions(options);
  bool generated = false;
  const std::string token = RequestToken(options, address, &generated);

  // Before the console's threads make arenas of their own (HeapMemory.h).
  if (!LimitArenas()) {
    std::cerr << "visasys: serve: cannot bound the allocator's arenas; memory may grow with lists in parallel"
              << std::endl;
  }

  // Asked once here, so that the workers only read them.
  expert.createDelete();
  expert.importExport();
  IvqSysExpertPlugPlay* plugPlay = expert.plugPlay();
  const std::unique_ptr<kit::VisaLibrary> visa = QueryLibrary(expert);

  EventHub hub(kEventQueueLimit, kMaxEventStreams);
  ConsoleMetrics metrics;  // GET /metrics; before the feed, whose thread counts into it
  const std::unique_ptr<WorkerPool> pool = StartExpertWorkers();
  // Notices, the configuration file's changes by other programs and the console's own edits,
  // each told once (ChangeFeed.h); the feed only queues on the threads that record, so a
  // notice is never answered with a call into the expert.
  ChangeFeed feed(expert.ConfigFilePath(), kEditGrace);
  if (!feed.fileProblem().empty()) {
    std::cerr << "visasys: serve: " << Visible(feed.fileProblem()) << "; other programs' changes of it are not told" << std::endl;
  }
  feed.Subscribe([&hub](const ChangeEvent& event) { PublishChange(hub, event); });
  feed.Subscribe([&metrics](const ChangeEvent& event) { metrics.CountChange(event); });

  Router router;
  AddEventRoute(router, hub);
  AddApiRoutes(
      router, expert, visa.get(), *pool,
      [&feed](const std::string& action, const std::vector<std::string>& names) { feed.RecordEdit(action, names); },
      [&metrics](const std::string& action, std::chrono::steady_clock::duration took, int status) {
        metrics.CountEdit(action, took, status);
      },
      options.discover);
  AddMetricsRoute(router, expert, *pool, metrics);
  AddPageRoutes(router);

  HttpLimits limits;
  limits.bodyBytes = kMaxBodyBytes;
  ConsoleService service(router);
  HttpServer server(limits, service, ConsoleHeaders());
  const int port = server.Listen(address.host, address.port);
  service.SetGuard(RequestGuard(address, port, token, options.origins));

  Check(plugPlay->SetChangeSink(feed.noticeSink()), "registering the change sink");
  try {
    server.Start();
  } catch (...) {
    plugPlay->SetChangeSink(nullptr);
    throw;
  }

  PrintAddress(out, "http://" + address.HostPort(port) + "/", token, generated);
  std::cerr << "visasys: serving (Ctrl-C to stop)" << std::endl;

  std::string stopped;
  try {
    stopped = WaitForStop(signalFd);
  } catch (...) {
    hub.Close();
    server.Stop();
    plugPlay->SetChangeSink(nullptr);
    throw;
  }
  hub.Close();
  server.Stop();
  const HRESULT withdrawn = plugPlay->SetChangeSink(nullptr);
  Check(withdrawn, "withdrawing the change sink");
  std::cerr << "visasys: stopped serving (" << stopped << ")" << std::endl;
}

}  // namespace visasys::serve
