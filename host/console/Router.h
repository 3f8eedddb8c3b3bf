// The console's routes: a method and a pattern of the whole decoded path, tried in the order
// they were added; the first that matches answers. A pattern is the path's segments, where
// ":word" stands for any one segment that is not empty (captured, in order), or "*" for any
// path. HEAD is answered by the GET route, without its body. Thread-safety: routes are added
// before the server starts, then only read.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "host/console/HttpMessage.h"

namespace visasys::serve {

using RouteHandler = std::function<void(const HttpRequest&, HttpResponse&)>;

class Router {
 public:
  void Get(const std::string& pattern, RouteHandler handler) { Add("GET", pattern, std::move(handler)); }
  void Put(const std::string& pattern, RouteHandler handler) { Add("PUT", pattern, std::move(handler)); }
  void Post(const std::string& pattern, RouteHandler handler) { Add("POST", pattern, std::move(handler)); }
  void Delete(const std::string& pattern, RouteHandler handler) { Add("DELETE", pattern, std::move(handler)); }
  void Add(const std::string& method, const std::string& pattern, RouteHandler handler);
  // Answers requests no route takes (a 404 without it).
  void SetFallback(RouteHandler handler) { fallback_ = std::move(handler); }

  // `request.matches` is filled with the whole path and the route's captures.
  HttpResponse Dispatch(HttpRequest& request) const;

  // True when `path` fits `pattern`; `captures` then holds the whole path and the captures.
  static bool Matches(const std::string& pattern, const std::string& path, std::vector<std::string>* captures);

 private:
  struct Route {
    std::string method;
    std::string pattern;
    RouteHandler handler;
  };
  std::vector<Route> routes_;
  RouteHandler fallback_;
};

}  // namespace visasys::serve
