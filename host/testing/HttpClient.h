// A small HTTP/1.1 client for the console's tests, on Boost.Beast: one request per
// connection to a loopback address, the whole exchange within one bound. Not thread-safe;
// one client per thread.
#pragma once

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace visasys::testing {

using HttpHeaderList = std::vector<std::pair<std::string, std::string>>;

struct HttpAnswer {
  int status = 0;
  std::string body;
  HttpHeaderList headers;

  // The first header of that name (without letter case), "" when absent.
  std::string Header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
      if (boost::beast::iequals(key, name)) return value;
    }
    return {};
  }
  size_t HeaderCount(const std::string& name) const {
    size_t count = 0;
    for (const auto& header : headers) count += boost::beast::iequals(header.first, name) ? 1 : 0;
    return count;
  }
};

// An answer, or why none came.
class HttpResult {
 public:
  explicit HttpResult(HttpAnswer answer) : answer_(std::move(answer)) {}
  explicit HttpResult(std::string error) : error_(std::move(error)) {}
  explicit operator bool() const { return answer_.has_value(); }
  const HttpAnswer* operator->() const { return &*answer_; }
  const HttpAnswer& operator*() const { return *answer_; }
  const std::string& error() const { return error_; }

 private:
  std::optional<HttpAnswer> answer_;
  std::string error_;
};

class HttpClient {
 public:
  HttpClient(std::string host, int port, std::chrono::seconds bound = std::chrono::seconds(60))
      : host_(std::move(host)), port_(port), bound_(bound) {}

  HttpResult Get(const std::string& path, const HttpHeaderList& headers = {}) {
    return Send("GET", path, headers, "", "");
  }
  HttpResult Put(const std::string& path, const std::string& body, const std::string& type) {
    return Send("PUT", path, {}, body, type);
  }
  HttpResult Put(const std::string& path, const HttpHeaderList& headers, const std::string& body,
                 const std::string& type) {
    return Send("PUT", path, headers, body, type);
  }
  HttpResult Post(const std::string& path, const std::string& body, const std::string& type) {
    return Send("POST", path, {}, body, type);
  }
  HttpResult Post(const std::string& path, const HttpHeaderList& headers, const std::string& body,
                  const std::string& type) {
    return Send("POST", path, headers, body, type);
  }
  HttpResult Delete(const std::string& path, const std::string& body, const std::string& type) {
    return Send("DELETE", path, {}, body, type);
  }

  // `headers` replace the client's own (Host among them); `type` empty: no Content-Type.
  HttpResult Send(const std::string& method, const std::string& path, const HttpHeaderList& headers,
                  const std::string& body, const std::string& type) {
    namespace asio = boost::asio;
    namespace beast = boost::beast;
    namespace http = boost::beast::http;
    http::request<http::string_body> request;
    request.method_string(method);
    request.target(path);
    request.version(11);
    request.set(http::field::host, host_ + ":" + std::to_string(port_));
    if (!type.empty()) request.set(http::field::content_type, type);
    for (const auto& [name, value] : headers) request.set(name, value);
    request.body() = body;
    if (!body.empty() || method != "GET") request.prepare_payload();

    asio::io_context io;
    beast::tcp_stream stream(io);
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    parser.body_limit(64 << 20);
    beast::error_code failure;
    boost::system::error_code parsed;
    const asio::ip::tcp::endpoint endpoint(asio::ip::make_address(host_, parsed), static_cast<unsigned short>(port_));
    if (parsed) return HttpResult("bad address " + host_);
    stream.expires_after(bound_);
    stream.async_connect(endpoint, [&](beast::error_code error) {
      if (error) {
        failure = error;
        return;
      }
      // A server may answer before it has the whole request (a refusal of its head): the
      // answer counts even when the rest of the request could not be written.
      http::async_write(stream, request, [&](beast::error_code, size_t) {
        http::async_read(stream, buffer, parser, [&](beast::error_code read, size_t) { failure = read; });
      });
    });
    io.run();
    if (failure) return HttpResult(failure.message());
    HttpAnswer answer;
    answer.status = static_cast<int>(parser.get().result_int());
    answer.body = parser.get().body();
    for (const auto& field : parser.get()) {
      answer.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    }
    return HttpResult(std::move(answer));
  }

 private:
  std::string host_;
  int port_;
  std::chrono::seconds bound_;
};

}  // namespace visasys::testing
