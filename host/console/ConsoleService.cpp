/*
 * Stands between the HTTP transport and the router. CheckHead turns a request's head into facts
 * for the guard, and a refusal there is answered as JSON. Answer then either logs a browser in
 * with the token from the address or dispatches to the routes. SetGuard must have run before
 * either CheckHead or a login, since both use the guard without testing for it.
 */
#include "host/console/ConsoleService.h"

#include <nlohmann/json.hpp>

#include "host/console/ApiError.h"

namespace visasys::serve {

namespace {

constexpr const char* kContentSecurityPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; connect-src 'self'; "
    "form-action 'none'; frame-ancestors 'none'; base-uri 'none'";

// Statuses without a name of their own get a generic one, so 500 becomes "HTTP_500".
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

// Only the HRESULT in the body depends on the status: 401 and 403 report access denied, the others
// an invalid value. The guard's status, code name and message pass through unchanged.
HttpResponse RefusalAnswer(const serve::Refusal& refusal) {
  const HRESULT code = refusal.status == 401 || refusal.status == 403 ? E_ACCESSDENIED : VQ_E_INVALID_VALUE;
  return JsonAnswer(refusal.status, ErrorJson("refused", code, refusal.codeName, refusal.message));
}

}  // namespace

HttpHeaders ConsoleHeaders() {
  return {{"Content-Security-Policy", kContentSecurityPolicy},
          {"X-Content-Type-Options", "nosniff"},
          {"X-Frame-Options", "DENY"},
          {"Referrer-Policy", "no-referrer"},
          {"Cache-Control", "no-store"}};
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
  // A header sent twice leaves it unclear which value counts, so its name is handed to the guard.
  // If both are repeated, Origin is the one reported, being checked last.
  for (const char* once : {"Host", "Origin"}) {
    if (request.HeaderCount(once) > 1) facts.duplicated = once;
  }
  return facts;
}

// Nothing returned means the request may go on.
std::optional<HttpResponse> ConsoleService::CheckHead(const HttpRequest& head) {
  if (std::optional<serve::Refusal> refusal = guard_->Check(FactsOf(head))) return RefusalAnswer(*refusal);
  return std::nullopt;
}

HttpResponse ConsoleService::Answer(HttpRequest& request) {
  // The address printed at the start logs the browser in: the token becomes a cookie that
  // only this server's pages send, and the address bar loses it.
  const std::string tokenQuery = request.QueryValue("token");
  // Only a GET of "/" logs in this way; on other paths or methods a token in the query goes on to
  // the router with the rest.
  if (request.method == "GET" && request.path == "/" && !tokenQuery.empty()) return Login(tokenQuery);
  return router_.Dispatch(request);
}

HttpResponse ConsoleService::Refusal(int status, const std::string& what, const std::string& reason) {
  // 500 and 503 are the server's own trouble and carry E_FAIL; a 413, for example, carries
  // VQ_E_INVALID_VALUE with the name "BODY_TOO_LARGE".
  return JsonAnswer(status, ErrorJson(what, status == 503 || status == 500 ? E_FAIL : VQ_E_INVALID_VALUE,
                                      StatusCodeName(status), reason));
}

HttpResponse ConsoleService::Login(const std::string& tokenQuery) const {
  // Without the first test, a guard that has no token would match an empty one.
  if (guard_->token().empty() || !TokensEqual(tokenQuery, guard_->token())) {
    return RefusalAnswer(serve::Refusal{401, "TOKEN_REQUIRED", "that is not this server's token"});
  }
  HttpResponse response;
  // 303 makes the browser fetch "/" anew with GET. That address has no token in it, so the second
  // request reaches the router instead of coming back here.
  response.status = 303;
  response.SetHeader("Set-Cookie", std::string(kTokenCookie) + "=" + guard_->token() + "; Path=/; HttpOnly; SameSite=Strict");
  response.SetHeader("Location", "/");
  return response;
}

}  // namespace visasys::serve
