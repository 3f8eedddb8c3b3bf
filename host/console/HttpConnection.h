// One connection of the HTTP transport (HttpServer.h says what it guarantees): reads a
// request's head within the head deadline, asks the service about it, reads the body only
// when the request is taken, hands the request to a handler thread, sends the answer, and
// then waits for the next request; a refusal ends the connection, and the bytes the client
// sent after the refused head are read and thrown away, never parsed, until the close.
// Thread-safety: every member runs on the socket thread (the handler's answer is posted back
// to it); the waker of a stream may be called from any thread.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "host/console/HttpServer.h"
#include "host/console/SocketStream.h"

namespace visasys::serve::transport {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = boost::asio::ip::tcp;

class Connection;

// What every connection of one server shares.
struct ConnectionContext {
  const HttpLimits& limits;
  HttpService& service;
  const HttpHeaders& commonHeaders;
  WorkerPool* handlers;
  std::function<void(Connection&)> closed;  // told once, on the socket thread
};

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(tcp::socket socket, std::string peer, ConnectionContext& context);
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  void Start();
  // Closes the socket at once and ends the stream, if any. Idempotent.
  void Close();
  // Waiting for its next request (no request of it is being read, answered or streamed):
  // it may give way to a new connection.
  bool waiting() const { return state_ == State::kWaiting; }
  std::chrono::steady_clock::time_point waitingSince() const { return waitingSince_; }
  const std::string& peer() const { return peer_; }

 private:
  enum class State { kWaiting, kReading, kAnswering, kStreaming, kLingering, kClosed };
  using Parser = http::request_parser<http::string_body>;

  // The request as an error names it.
  std::string What() const;
  void ReadHead();
  void OnHead(beast::error_code error);
  void ReadBody();
  void OnBody(beast::error_code error);
  void Handle(HttpRequest request);
  void Send(HttpResponse response, bool close);
  void OnSent(beast::error_code error, bool close);
  void Refuse(HttpResponse response);
  void RefuseForParse(beast::error_code error);
  void Linger();
  void DiscardSome();

  void SendStream(HttpResponse response);
  void WatchForClose();
  void Pump();
  void WriteChunk(std::string text);
  void OnWake();

  ConnectionContext& context_;
  SocketStream stream_;  // reads and writes through the programs' system-call table
  std::string peer_;
  beast::flat_buffer buffer_;
  std::optional<Parser> parser_;
  std::optional<HttpRequest> head_;  // of the request whose body is being read
  State state_ = State::kWaiting;
  std::chrono::steady_clock::time_point waitingSince_;
  bool closeAfter_ = false;  // the request said Connection: close, or HTTP/1.0
  std::string method_;       // of the request being answered (HEAD answers carry no body)

  std::shared_ptr<http::response<http::string_body>> answer_;
  std::shared_ptr<http::response<http::empty_body>> streamHead_;
  std::shared_ptr<http::response_serializer<http::empty_body>> streamSerializer_;
  std::shared_ptr<ResponseStream> eventStream_;
  asio::steady_timer heartbeat_;
  std::string chunk_;
  bool writingChunk_ = false;
  std::shared_ptr<char[]> discard_;
  size_t discarded_ = 0;
};

}  // namespace visasys::serve::transport
