/*
 * Runs the web console from its start to a stop signal. Serve() connects three parts: a hub that
 * queues events for open streams, a small pool for calls into the expert, and an HTTP server whose
 * requests pass the guard and then the router. Change notices and accepted edits are published to
 * the hub, and each event stream takes its share from there. The order of the steps matters: the
 * guard needs the bound port, the change sink is registered before the server starts, and at the
 * end the hub closes before the server stops and the sink is withdrawn.
 */
#include "host/serve/Serve.h"

#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <iostream>
#include <memory>
#include <system_error>

#include <nlohmann/json.hpp>

#include "host/Errors.h"
#include "host/Items.h"
#include "host/Text.h"
#include "host/VisaLibrary.h"
#include "host/serve/ApiError.h"
#include "host/serve/ApiRoutes.h"
#include "host/serve/EventHub.h"
#include "host/serve/HttpServer.h"
#include "host/serve/Router.h"
#include "host/serve/Security.h"
#include "host/serve/StaticFiles.h"
#include "host/serve/WorkerPool.h"

namespace visasys::serve {

namespace {

using json = nlohmann::ordered_json;

// Event streams open at once.
constexpr size_t kMaxEventStreams = 32;
// Notices queued for one stream before it counts as too slow and is dropped.
constexpr size_t kEventQueueLimit = 256;
// Expert calls at once.
constexpr size_t kExpertWorkers = 3;
// A stream with nothing to say sends a comment this often, so a dead client is noticed.
constexpr std::chrono::seconds kKeepAlive(15);

// Everything is forbidden first and then opened one kind at a time for the console's own origin.
// Inline scripts and styles stay blocked, so the page has to load both from files; images may also
// be data: URLs.
constexpr const char* kContentSecurityPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; connect-src 'self'; "
    "form-action 'none'; frame-ancestors 'none'; base-uri 'none'";

HttpHeaders CommonHeaders() {
  return {{"Content-Security-Policy", kContentSecurityPolicy},
          {"X-Content-Type-Options", "nosniff"},
          {"X-Frame-Options", "DENY"},
          {"Referrer-Policy", "no-referrer"},
          {"Cache-Control", "no-store"}};
}

// Gives the transport's refusals a stable name for the JSON error. A status without a name of its
// own keeps its number: 418 becomes HTTP_418.
std::string StatusCodeName(int status) {
  switch (status) {
    case 400: return "BAD_REQUEST";
    case 404: return "NOT_FOUND";
    case 405: return "METHOD_NOT_ALLOWED";
    case 413: return "BODY_TOO_LARGE";
    case 414: return "URI_TOO_LONG";
    case 431: return "HEADER_TOO_LARGE";
    case 503: return "TOO_MANY_CONNECTIONS";
    default: return "HTTP_" + std::to_string(status);
  }
}

HttpResponse JsonAnswer(int status, const json& body) {
  HttpResponse response;
  response.status = status;
  response.SetContent(JsonText(body), "application/json");
  return response;
}

HttpResponse RefusalAnswer(const Refusal& refusal) {
  // Only 401 and 403 are about access; any other refusal is reported as an invalid value.
  const HRESULT code = refusal.status == 401 || refusal.status == 403 ? E_ACCESSDENIED : VQ_E_INVALID_VALUE;
  return JsonAnswer(refusal.status, ErrorJson("refused", code, refusal.codeName, refusal.message));
}

RequestFacts FactsOf(const HttpRequest& request) {
  RequestFacts facts;
  facts.method = request.method;
  facts.path = request.path;
  facts.host = request.HeaderOr("Host");
  facts.origin = request.Header("Origin");
  facts.fetchSite = request.HeaderOr("Sec-Fetch-Site");
  facts.contentType = request.HeaderOr("Content-Type");
  facts.authorization = request.HeaderOr("Authorization");
  facts.cookie = request.HeaderOr("Cookie");
  facts.tokenQuery = request.QueryValue("token");
  facts.transferEncoding = request.HeaderOr("Transfer-Encoding");
  // A request that repeats one of these headers is ambiguous, as the value read above is just one
  // of them. The name is passed on for the guard to judge; if both are repeated, Origin is the one
  // kept.
  for (const char* once : {"Host", "Origin"}) {
    if (request.HeaderCount(once) > 1) facts.duplicated = once;
  }
  return facts;
}

// One subscription of the hub as the body of an answer.
class EventStreamAnswer : public ResponseStream {
 public:
  // Keeps only a reference to the hub, so the hub must outlive every stream made from it.
  EventStreamAnswer(EventHub& hub, std::shared_ptr<EventHub::Subscription> subscription)
      : hub_(hub), subscription_(std::move(subscription)) {}
  void Watch(std::function<void()> waker) override { subscription_->SetWaker(std::move(waker)); }
  std::optional<std::string> Take() override {
    std::optional<std::vector<std::string>> events = subscription_->Take();
    if (!events) return std::nullopt;  // dropped as too slow, or the server stops
    // The events are already formatted text and are joined into one chunk. With no events the
    // result is an empty string, which differs from the nullopt that ends the stream.
    std::string text;
    for (const std::string& event : *events) text += event;
    return text;
  }
  void Cancel() override { hub_.Cancel(subscription_); }
  std::chrono::milliseconds heartbeat() const override { return kKeepAlive; }
  // In an event stream a line that starts with a colon is a comment, so the browser ignores it and
  // no event fires.
  std::string heartbeatText() const override { return ": keep-alive\n\n"; }

 private:
  EventHub& hub_;
  std::shared_ptr<EventHub::Subscription> subscription_;
};

// The console as the transport sees it: the guards on every head, then the routes.
class ConsoleService : public HttpService {
 public:
  explicit ConsoleService(const Router& router) : router_(router) {}
  // The guard knows the port, which is known once the listener is bound.
  // REQUIRES: called before the server starts, never after.
  void SetGuard(RequestGuard guard) { guard_.emplace(std::move(guard)); }

  // Dereferences guard_ without a test, so SetGuard() must have run before the first request.
  std::optional<HttpResponse> CheckHead(const HttpRequest& head) override {
    if (std::optional<serve::Refusal> refusal = guard_->Check(FactsOf(head))) return RefusalAnswer(*refusal);
    return std::nullopt;
  }

  HttpResponse Answer(HttpRequest& request) override {
    // The address printed at the start logs the browser in: the token becomes a cookie that
    // only this server's pages send, and the address bar loses it.
    const std::string tokenQuery = request.QueryValue("token");
    // Only a GET of exactly "/" logs in; a token in the query of another path goes on to the
    // router.
    if (request.method == "GET" && request.path == "/" && !tokenQuery.empty()) return Login(tokenQuery);
    return router_.Dispatch(request);
  }

  HttpResponse Refusal(int status, const std::string& reason) override {
    // 500 and 503 are the server's own trouble and carry E_FAIL; the rest blame the request, so
    // 413 becomes BODY_TOO_LARGE with VQ_E_INVALID_VALUE.
    return JsonAnswer(status, ErrorJson("request", status == 503 || status == 500 ? E_FAIL : VQ_E_INVALID_VALUE,
                                        StatusCodeName(status), reason));
  }

 private:
  HttpResponse Login(const std::string& tokenQuery) const {
    // A server that runs without a token has nothing to compare with, so a login is refused there
    // too.
    if (guard_->token().empty() || !TokensEqual(tokenQuery, guard_->token())) {
      return RefusalAnswer(serve::Refusal{401, "TOKEN_REQUIRED", "that is not this server's token"});
    }
    HttpResponse response;
    // 303 makes the browser fetch "/" with a new GET, this time with the cookie and without the
    // query.
    response.status = 303;
    response.SetHeader("Set-Cookie",
                       std::string(kTokenCookie) + "=" + guard_->token() + "; Path=/; HttpOnly; SameSite=Strict");
    response.SetHeader("Location", "/");
    return response;
  }

  std::optional<RequestGuard> guard_;
  const Router& router_;
};

void AddEventRoute(Router& router, EventHub& hub) {
  router.Get("/api/events", [&hub](const HttpRequest&, HttpResponse& response) {
    // Tells the browser to reconnect 2000 ms after a lost connection, then sends a first event so
    // that the client knows the stream is open.
    const std::string greeting =
        "retry: 2000\nevent: hello\ndata: " + json{{"time", UtcNowText()}}.dump() + "\n\n";
    std::shared_ptr<EventHub::Subscription> subscription = hub.Subscribe(greeting);
    // The hub gives no subscription when too many streams are open, and the client gets an
    // ordinary JSON answer instead of a stream.
    if (!subscription) {
      response = JsonAnswer(503, ErrorJson("events", E_FAIL, "TOO_MANY_STREAMS", "too many event streams are open"));
      return;
    }
    response.SetHeader("Content-Type", "text/event-stream");
    response.stream = std::make_shared<EventStreamAnswer>(hub, subscription);
  });
}

// The page: the compiled-in files by their exact paths, nothing else.
void AddPageRoutes(Router& router) {
  router.Get("*", [](const HttpRequest& request, HttpResponse& response) {
    const StaticFile* file = FindStaticFile(request.path);
    if (file == nullptr) {
      response = JsonAnswer(404, ErrorJson("GET " + request.path, VQ_E_RESOURCE_NOT_ACCESSIBLE, "NOT_FOUND", "no such page"));
      return;
    }
    // Built from pointer and size, so files that contain zero bytes, such as images, are not cut
    // short.
    response.SetContent(std::string(reinterpret_cast<const char*>(file->data), file->size), file->contentType);
  });
  // Replaces the whole response, the bare 404 set by the router included, so that unmatched
  // requests get a JSON error as well.
  router.SetFallback([](const HttpRequest& request, HttpResponse& response) {
    response = JsonAnswer(404, ErrorJson(request.method + " " + request.path, VQ_E_RESOURCE_NOT_ACCESSIBLE,
                                         "NOT_FOUND", "the request cannot be served"));
  });
}

// Waits for a stop signal on `signalFd`; returns its name.
std::string WaitForStop(int signalFd) {
  // A signalfd delivers only signals that are blocked in the process; the caller must have blocked
  // them before, or their default action would run instead. Interrupted calls are simply repeated.
  for (;;) {
    pollfd fd{signalFd, POLLIN, 0};
    const int ready = poll(&fd, 1, -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) throw HostError(kExitRefused, "waiting for a signal", std::strerror(errno));
    struct signalfd_siginfo info {};
    const ssize_t got = read(signalFd, &info, sizeof info);
    if (got == static_cast<ssize_t>(sizeof info)) return strsignal(static_cast<int>(info.ssi_signo));
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    throw HostError(kExitRefused, "waiting for a signal", got < 0 ? std::strerror(errno) : "short read");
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

// Turns a failure to start a thread into a HostError, so it ends the command with an exit code and
// a message like other refusals.
std::unique_ptr<WorkerPool> StartExpertWorkers() {
  try {
    return std::make_unique<WorkerPool>(kExpertWorkers);
  } catch (const std::system_error& error) {
    throw HostError(kExitRefused, "starting the console's threads", error.what());
  }
}

}  // namespace

void Serve(Context& context, const ServeOptions& options, int signalFd) {
  const ListenAddress address = ParseListen(options.listen.empty() ? kDefaultListen : options.listen);
  CheckOptions(options);
  // A token is made up only if none was given and the address is not the default one. On the
  // default address without --token the token stays empty.
  const bool generated = !options.token && !address.IsDefault();
  const std::string token = options.token ? *options.token : generated ? NewToken() : std::string();

  // Asked once here, so that the workers only read them.
  Expert& expert = *context.expert;
  expert.createDelete();
  expert.importExport();
  IvqSysExpertPlugPlay* plugPlay = expert.plugPlay();
  // The query route needs the VISA library's session functions; without them it answers 501.
  std::unique_ptr<VisaLibrary> visa;
  try {
    // A failure here is only a warning: visa stays null and the console starts all the same.
    visa = VisaLibrary::Load(expert.path());
  } catch (const HostError& error) {
    std::cerr << "visasys: serve: no instrument queries: " << Visible(error.Line()) << std::endl;
  }

  EventHub hub(kEventQueueLimit, kMaxEventStreams);
  const std::unique_ptr<WorkerPool> pool = StartExpertWorkers();
  // Notices arrive on the plug-in's threads (inside an edit, or on the cache thread): they
  // are only queued here, never answered with a call into the expert.
  ComPtr<ChangeListener> listener(ChangeListener::Create([&hub](int32_t kind, const std::vector<std::string>& names) {
    // Builds one JSON text per notice, with the kind both as a word and as its number.
    hub.Publish("notice", json{{"time", UtcNowText()}, {"kind", NoticeKindWord(kind)}, {"code", kind}, {"names", names}}.dump());
  }));

  Router router;
  AddEventRoute(router, hub);
  AddApiRoutes(router, expert, visa.get(), *pool, [&hub](const std::string& action, const std::vector<std::string>& names) {
    hub.Publish("edit", json{{"time", UtcNowText()}, {"action", action}, {"names", names}}.dump());
  });
  AddPageRoutes(router);

  HttpLimits limits;
  limits.bodyBytes = kMaxBodyBytes;
  ConsoleService service(router);
  HttpServer server(limits, service, CommonHeaders());
  // With port 0 the kernel picks the port, so the number returned here is the one to use for the
  // guard and the printed address.
  const int port = server.Listen(address.host, address.port);
  service.SetGuard(RequestGuard(address, port, token, options.origins));

  // Registered before the server starts, so no change is missed once clients can connect.
  Check(plugPlay->SetChangeSink(listener.get()), "registering the change sink");
  try {
    server.Start();
  } catch (...) {
    // The listener is released when this function unwinds, so the plug-in must let go of it first.
    plugPlay->SetChangeSink(nullptr);
    throw;
  }

  const std::string base = "http://" + address.HostPort(port) + "/";
  std::ostream& out = *context.out;
  out << "visasys: console at " << base << '\n';
  if (generated) out << "visasys: token " << token << " (printed this once)\n";
  if (generated) out << "visasys: open " << base << "?token=" << token << '\n';
  // Without the flush a program reading the address through a pipe could wait for it indefinitely.
  out.flush();
  std::cerr << "visasys: serving (Ctrl-C to stop)" << std::endl;

  std::string stopped;
  try {
    stopped = WaitForStop(signalFd);
  } catch (...) {
    hub.Close();
    server.Stop();
    // The result is ignored here so that the error that ended the wait is the one reported.
    plugPlay->SetChangeSink(nullptr);
    throw;
  }
  // Closing the hub ends the open event streams, which would otherwise still be waiting for events
  // when the server stops.
  hub.Close();
  server.Stop();
  const HRESULT withdrawn = plugPlay->SetChangeSink(nullptr);
  Check(withdrawn, "withdrawing the change sink");
  std::cerr << "visasys: stopped serving (" << stopped << ")" << std::endl;
}

}  // namespace visasys::serve
