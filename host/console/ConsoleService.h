// The console as its HTTP transport sees it: every request's head goes through the guards
// (Security.h) before any of its body is read, a whole request through the routes, and what
// the transport itself refuses gets the console's JSON error body.
// Thread-safety: CheckHead and Refusal on the socket thread, Answer on the handler threads,
// all reading only what was set before the server started.
#pragma once

#include <optional>
#include <string>

#include "host/console/HttpServer.h"
#include "host/console/Router.h"
#include "host/console/Security.h"

namespace visasys::serve {

class ConsoleService : public HttpService {
 public:
  explicit ConsoleService(const Router& router) : router_(router) {}
  // The guard knows the port, which is known once the listener is bound.
  // REQUIRES: called once, before the server starts.
  void SetGuard(RequestGuard guard) { guard_.emplace(std::move(guard)); }

  std::optional<HttpResponse> CheckHead(const HttpRequest& head) override;
  HttpResponse Answer(HttpRequest& request) override;
  HttpResponse Refusal(int status, const std::string& what, const std::string& reason) override;

 private:
  HttpResponse Login(const std::string& tokenQuery) const;

  std::optional<RequestGuard> guard_;
  const Router& router_;
};

// The headers of every answer: the content security policy and its kin (web/README.md).
HttpHeaders ConsoleHeaders();

// What the guards judge of a request.
RequestFacts FactsOf(const HttpRequest& request);

}  // namespace visasys::serve
