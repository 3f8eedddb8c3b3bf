// What the console's routes see of HTTP: a request as facts (method, decoded path, headers,
// body) and an answer as a value (status, headers, body, or a stream of events). The
// transport (HttpServer) turns bytes into these and back; the routes and the guards never see
// a socket, so they are tested without one.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace visasys::serve {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method;
  std::string target;  // as sent: "/api/items/dmm?x=1"
  std::string path;    // the target's path, percent-decoded
  std::string query;   // the target's query, as sent (without '?')
  HttpHeaders headers;
  std::string body;
  std::vector<std::string> matches;  // the route's captures; [0] the whole path

  // The first header of that name (names compare without letter case), or nothing.
  std::optional<std::string> Header(std::string_view name) const;
  std::string HeaderOr(std::string_view name, std::string fallback = {}) const;
  size_t HeaderCount(std::string_view name) const;
  // The percent-decoded value of `name` in the query, "" when absent.
  std::string QueryValue(std::string_view name) const;
};

// A long-lived answer (Server-Sent Events): the transport sends the head, then whatever
// Take() gives, until it gives nothing. Take() never waits; the stream calls the waker given
// to Watch() (from any thread) when there is something to take or the stream has ended.
class ResponseStream {
 public:
  virtual ~ResponseStream() = default;
  virtual void Watch(std::function<void()> waker) = 0;
  // Text to send now (possibly empty: nothing yet); nothing once the stream has ended.
  virtual std::optional<std::string> Take() = 0;
  // The client went away or the server stops.
  virtual void Cancel() = 0;
  // Sent after this long without anything to say, so that a dead client is noticed.
  virtual std::chrono::milliseconds heartbeat() const = 0;
  virtual std::string heartbeatText() const = 0;
};

struct HttpResponse {
  int status = 200;
  HttpHeaders headers;
  std::string body;
  std::shared_ptr<ResponseStream> stream;  // set: the body is this stream, sent in chunks

  void SetContent(std::string content, const std::string& contentType);
  // Replaces a header of that name, or adds it.
  void SetHeader(const std::string& name, const std::string& value);
  std::string Header(std::string_view name) const;
};

bool HeaderNameEquals(std::string_view a, std::string_view b);

// Percent-decodes `text`; nothing when an escape is malformed.
std::optional<std::string> PercentDecoded(std::string_view text);

// True when `text` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool IsUtf8(std::string_view text);

}  // namespace visasys::serve
