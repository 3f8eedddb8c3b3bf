/*
 * Picks the handler for a request. Dispatch walks the routes in the order they were added, asks
 * Matches about each one of the right method, and runs the first that fits, or else the fallback.
 */
#include "host/console/Router.h"

#include <algorithm>
#include <string_view>

namespace visasys::serve {

void Router::Add(const std::string& method, const std::string& pattern, RouteHandler handler) {
  routes_.push_back(Route{method, pattern, std::move(handler)});
}

bool Router::Matches(const std::string& pattern, const std::string& path, std::vector<std::string>* captures) {
  captures->assign(1, path);
  if (pattern == "*") return true;
  size_t p = 0, q = 0;
  while (p < pattern.size() && q < path.size()) {
    if (pattern[p] != '/' || path[q] != '/') return false;
    // Without a further slash, find gives npos, which min turns into the string's length.
    const size_t patternEnd = std::min(pattern.find('/', p + 1), pattern.size());
    const size_t pathEnd = std::min(path.find('/', q + 1), path.size());
    const std::string_view word(pattern.data() + p + 1, patternEnd - p - 1);
    const std::string_view segment(path.data() + q + 1, pathEnd - q - 1);
    if (!word.empty() && word.front() == ':') {
      if (segment.empty()) return false;
      captures->emplace_back(segment);
    } else if (word != segment) {
      return false;
    }
    p = patternEnd;
    q = pathEnd;
  }
  // Both must be used up: "/api" against "/api/" stops with one slash of the path left over, so it
  // fails.
  return p == pattern.size() && q == path.size();
}

HttpResponse Router::Dispatch(HttpRequest& request) const {
  const bool head = request.method == "HEAD";
  const std::string method = head ? "GET" : request.method;
  HttpResponse response;
  for (const Route& route : routes_) {
    if (route.method != method) continue;
    std::vector<std::string> captures;
    if (!Matches(route.pattern, request.path, &captures)) continue;
    request.matches = std::move(captures);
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
