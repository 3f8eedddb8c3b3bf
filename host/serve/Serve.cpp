#include "host/serve/Serve.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <iostream>
#include <memory>
#include <thread>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "host/Errors.h"
#include "host/Items.h"
#include "host/Text.h"
#include "host/VisaLibrary.h"
#include "host/serve/ApiError.h"
#include "host/serve/ApiRoutes.h"
#include "host/serve/EventHub.h"
#include "host/serve/Security.h"
#include "host/serve/StaticFiles.h"
#include "host/serve/WorkerPool.h"

namespace visasys::serve {

namespace {

using json = nlohmann::ordered_json;

// Event streams open at once; each holds one HTTP thread while it lasts.
constexpr size_t kMaxEventStreams = 32;
// Notices queued for one stream before it counts as too slow and is dropped.
constexpr size_t kEventQueueLimit = 256;
// HTTP threads: every event stream, and some for the requests beside them.
constexpr size_t kHttpThreads = kMaxEventStreams + 8;
// Expert calls at once.
constexpr size_t kExpertWorkers = 3;
// A stream with nothing to say sends a comment this often, so a dead client is noticed.
constexpr std::chrono::seconds kKeepAlive(15);

constexpr const char* kContentSecurityPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; connect-src 'self'; "
    "form-action 'none'; frame-ancestors 'none'; base-uri 'none'";

std::string StatusCodeName(int status) {
  switch (status) {
    case 400: return "BAD_REQUEST";
    case 404: return "NOT_FOUND";
    case 405: return "METHOD_NOT_ALLOWED";
    case 413: return "BODY_TOO_LARGE";
    case 414: return "URI_TOO_LONG";
    default: return "HTTP_" + std::to_string(status);
  }
}

void SendRefusal(httplib::Response& response, const Refusal& refusal) {
  response.status = refusal.status;
  const HRESULT code = refusal.status == 401 || refusal.status == 403 ? E_ACCESSDENIED : VQ_E_INVALID_VALUE;
  response.set_content(ErrorJson("refused", code, refusal.codeName, refusal.message).dump(2) + "\n",
                       "application/json");
}

RequestFacts FactsOf(const httplib::Request& request) {
  RequestFacts facts;
  facts.method = request.method;
  facts.path = request.path;
  facts.host = request.get_header_value("Host");
  facts.origin = request.get_header_value("Origin");
  facts.fetchSite = request.get_header_value("Sec-Fetch-Site");
  facts.contentType = request.get_header_value("Content-Type");
  facts.authorization = request.get_header_value("Authorization");
  facts.cookie = request.get_header_value("Cookie");
  facts.tokenQuery = request.get_param_value("token");
  facts.transferEncoding = request.get_header_value("Transfer-Encoding");
  return facts;
}

// Waits for a stop signal on `signalFd`; returns its name.
std::string WaitForStop(int signalFd) {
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

}  // namespace

void Serve(Context& context, const ServeOptions& options, int signalFd) {
  const ListenAddress address = ParseListen(options.listen.empty() ? kDefaultListen : options.listen);
  if (options.token && options.token->empty()) throw HostError(kExitUsage, "--token: the token may not be empty");
  for (const std::string& origin : options.origins) {
    if (origin.rfind("http://", 0) != 0 && origin.rfind("https://", 0) != 0) {
      throw HostError(kExitUsage, "--origin '" + origin + "': give scheme, host and port, e.g. https://lab.example");
    }
  }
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
    visa = VisaLibrary::Load(expert.path());
  } catch (const HostError& error) {
    std::cerr << "visasys: serve: no instrument queries: " << Visible(error.Line()) << std::endl;
  }

  EventHub hub(kEventQueueLimit, kMaxEventStreams);
  WorkerPool pool(kExpertWorkers);
  // Notices arrive on the plug-in's threads (inside an edit, or on the cache thread): they
  // are only queued here, never answered with a call into the expert.
  ComPtr<ChangeListener> listener(ChangeListener::Create([&hub](int32_t kind, const std::vector<std::string>& names) {
    hub.Publish("notice", json{{"time", UtcNowText()}, {"kind", NoticeKindWord(kind)}, {"code", kind}, {"names", names}}.dump());
  }));

  httplib::Server server;
  server.new_task_queue = [] { return new httplib::ThreadPool(kHttpThreads); };
  server.set_payload_max_length(kMaxBodyBytes);
  // SO_REUSEADDR only: the library's default adds SO_REUSEPORT, which would let a second
  // process of the same user bind the same port and take a share of the connections.
  server.set_socket_options([](int socket) {
    const int yes = 1;
    setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  server.set_default_headers({{"Content-Security-Policy", kContentSecurityPolicy},
                              {"X-Content-Type-Options", "nosniff"},
                              {"X-Frame-Options", "DENY"},
                              {"Referrer-Policy", "no-referrer"},
                              {"Cache-Control", "no-store"}});

  int port = address.port;
  if (port == 0) {
    port = server.bind_to_any_port(address.host);
  } else if (!server.bind_to_port(address.host, port)) {
    port = -1;
  }
  if (port < 0) {
    const int error = errno;
    throw HostError(kExitRefused, "listening on " + address.HostPort(address.port),
                    error != 0 ? std::strerror(error) : "the address cannot be bound");
  }
  const RequestGuard guard(address, port, token, options.origins);

  server.set_pre_routing_handler([&guard](const httplib::Request& request, httplib::Response& response) {
    const RequestFacts facts = FactsOf(request);
    if (std::optional<Refusal> refusal = guard.Check(facts)) {
      SendRefusal(response, *refusal);
      return httplib::Server::HandlerResponse::Handled;
    }
    // The address printed at the start logs the browser in: the token becomes a cookie that
    // only this server's pages send, and the address bar loses it.
    if (request.method == "GET" && request.path == "/" && !facts.tokenQuery.empty()) {
      if (guard.token().empty() || !TokensEqual(facts.tokenQuery, guard.token())) {
        SendRefusal(response, Refusal{401, "TOKEN_REQUIRED", "that is not this server's token"});
        return httplib::Server::HandlerResponse::Handled;
      }
      response.status = 303;
      response.set_header("Set-Cookie", std::string(kTokenCookie) + "=" + guard.token() +
                                            "; Path=/; HttpOnly; SameSite=Strict");
      response.set_header("Location", "/");
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });

  server.Get("/api/events", [&hub](const httplib::Request&, httplib::Response& response) {
    const std::string greeting =
        "retry: 2000\nevent: hello\ndata: " + json{{"time", UtcNowText()}}.dump() + "\n\n";
    std::shared_ptr<EventHub::Subscription> subscription = hub.Subscribe(greeting);
    if (!subscription) {
      response.status = 503;
      response.set_content(
          ErrorJson("events", E_FAIL, "TOO_MANY_STREAMS", "too many event streams are open").dump(2) + "\n",
          "application/json");
      return;
    }
    response.set_chunked_content_provider(
        "text/event-stream",
        [subscription](size_t, httplib::DataSink& sink) {
          std::optional<std::vector<std::string>> events = subscription->Next(kKeepAlive);
          if (!events) return false;  // dropped as too slow, or the server stops
          if (events->empty()) {
            static const std::string kComment = ": keep-alive\n\n";
            return sink.write(kComment.data(), kComment.size());
          }
          for (const std::string& event : *events) {
            if (!sink.write(event.data(), event.size())) return false;
          }
          return true;
        },
        [&hub, subscription](bool) { hub.Cancel(subscription); });
  });

  AddApiRoutes(server, expert, visa.get(), pool, [&hub](const std::string& action, const std::vector<std::string>& names) {
    hub.Publish("edit", json{{"time", UtcNowText()}, {"action", action}, {"names", names}}.dump());
  });

  // The page: the compiled-in files by their exact paths, nothing else.
  server.Get(".*", [](const httplib::Request& request, httplib::Response& response) {
    const StaticFile* file = FindStaticFile(request.path);
    if (file == nullptr) {
      response.status = 404;
      response.set_content(
          ErrorJson("GET " + request.path, VQ_E_RESOURCE_NOT_ACCESSIBLE, "NOT_FOUND", "no such page").dump(2) + "\n",
          "application/json");
      return;
    }
    response.set_content(reinterpret_cast<const char*>(file->data), file->size, file->contentType);
  });

  server.set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request& request,
                                                                  httplib::Response& response) {
    if (!response.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
    const std::string name = StatusCodeName(response.status);
    std::string message = name == "BODY_TOO_LARGE" ? "the request body is larger than " +
                                                         std::to_string(kMaxBodyBytes) + " bytes"
                                                   : "the request cannot be served";
    response.set_content(ErrorJson(request.method + " " + request.path, response.status == 404
                                                                            ? VQ_E_RESOURCE_NOT_ACCESSIBLE
                                                                            : VQ_E_INVALID_VALUE,
                                   name, message)
                                 .dump(2) + "\n",
                         "application/json");
    return httplib::Server::HandlerResponse::Handled;
  }));

  Check(plugPlay->SetChangeSink(listener.get()), "registering the change sink");
  std::thread listening([&server] { server.listen_after_bind(); });

  const std::string base = "http://" + address.HostPort(port) + "/";
  std::ostream& out = *context.out;
  out << "visasys: console at " << base << '\n';
  if (generated) out << "visasys: token " << token << " (printed this once)\n";
  if (generated) out << "visasys: open " << base << "?token=" << token << '\n';
  out.flush();
  std::cerr << "visasys: serving (Ctrl-C to stop)" << std::endl;

  std::string stopped;
  try {
    stopped = WaitForStop(signalFd);
  } catch (...) {
    hub.Close();
    server.stop();
    listening.join();
    plugPlay->SetChangeSink(nullptr);
    throw;
  }
  hub.Close();
  server.stop();
  listening.join();
  const HRESULT withdrawn = plugPlay->SetChangeSink(nullptr);
  Check(withdrawn, "withdrawing the change sink");
  std::cerr << "visasys: stopped serving (" << stopped << ")" << std::endl;
}

}  // namespace visasys::serve
