/*
 * Keeps routes in the order they were added and hands a request to the first whose method and
 * whole path match, or else to the fallback.
 */
#include "host/serve/Router.h"

namespace visasys::serve {

void Router::Add(const std::string& method, const std::string& pattern, RouteHandler handler) {
  routes_.push_back(Route{method, std::regex(pattern), std::move(handler)});
}

HttpResponse Router::Dispatch(HttpRequest& request) const {
  const bool head = request.method == "HEAD";
  const std::string method = head ? "GET" : request.method;
  HttpResponse response;
  for (const Route& route : routes_) {
    if (route.method != method) continue;
    std::smatch match;
    if (!std::regex_match(request.path, match, route.pattern)) continue;
    request.matches.assign(match.begin(), match.end());
    route.handler(request, response);
    if (head) response.body.clear();
    return response;
  }
  // Set before the fallback runs, so a fallback that leaves the status alone still answers 404.
  response.status = 404;
  if (fallback_) fallback_(request, response);
  if (head) response.body.clear();
  return response;
}

}  // namespace visasys::serve
