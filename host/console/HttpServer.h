// The console's HTTP/1.1 transport, on Boost.Beast: one listener, one thread for every
// socket, and a few handler threads that answer whole requests. It reads bytes, not
// requests, and keeps the byte stream honest:
//
// - A request is judged by its head before any of its body is read (HttpService::CheckHead);
//   a refused request is answered with "Connection: close", and what the client sent after
//   its head is discarded, never parsed, before the socket closes. A body announced larger
//   than the limit is refused (413) the same way, before it is sent.
// - The whole head of a request must arrive within one deadline, its body within another,
//   and an answer must be taken within a third: a peer that trickles bytes holds one
//   connection for a bounded time and no thread at all.
// - Connections are bounded in all and per peer address; when a bound is reached the
//   connection that has waited longest for its next request gives way, else the new one is
//   refused (503).
// - Every accepted socket sends at once (TCP_NODELAY), and an answer's head and body leave in
//   one send: a kept-alive connection never waits for the peer's delayed acknowledgement.
// - Requests of one connection (pipelined ones too) are answered one after the other, in
//   order. An answer with a ResponseStream (Server-Sent Events) is sent in chunks until the
//   stream ends.
// - Stop() closes the listener and every connection at once, whatever the peers do.
//
// Thread-safety: Listen(), Start() and Stop() from one thread; the service is called on the
// socket thread (CheckHead, Refusal) and on the handler threads (Answer) concurrently.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "host/console/HttpMessage.h"
#include "host/console/WorkerPool.h"

namespace visasys::serve {

struct HttpLimits {
  size_t connections = 128;        // open at once, event streams included
  size_t connectionsPerPeer = 64;  // from one address
  size_t headerBytes = 16 * 1024;
  size_t bodyBytes = 1 << 20;
  // From when a connection waits for a request until its head has arrived.
  std::chrono::milliseconds headerDeadline{10000};
  // From the end of the head until the end of the body.
  std::chrono::milliseconds bodyDeadline{30000};
  // For the client to take an answer (each chunk of a stream).
  std::chrono::milliseconds writeDeadline{30000};
  // After a refusal: how long, and how many of, the client's further bytes are read and
  // discarded before the close, so that the refusal is not lost to a reset (a body a little
  // over the limit is still being sent when the 413 goes out).
  std::chrono::milliseconds lingerDeadline{2000};
  size_t lingerBytes = 8 << 20;
  size_t handlerThreads = 16;
};

class HttpService {
 public:
  virtual ~HttpService() = default;
  // On the socket thread, once the head is in and before any of the body is read: an answer
  // refuses the request, and the connection closes after it.
  virtual std::optional<HttpResponse> CheckHead(const HttpRequest& head) = 0;
  // On a handler thread: the answer to a whole request. An exception becomes a 500.
  virtual HttpResponse Answer(HttpRequest& request) = 0;
  // The answer to a request the transport itself refuses (400 malformed, 413 too large, 431
  // head too large, 500, 503 too many connections): `what` the request ("PUT /api/items/x",
  // or "request" before its head is known), `reason` why, in words.
  virtual HttpResponse Refusal(int status, const std::string& what, const std::string& reason) = 0;
};

class HttpServer {
 public:
  // `commonHeaders` go with every answer. `service` outlives the server.
  HttpServer(HttpLimits limits, HttpService& service, HttpHeaders commonHeaders, ThreadStart start = {});
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds `host` (an IP address) and `port` (0: any free one) and listens; returns the port.
  // Throws HostError (kExitRefused) when it cannot.
  int Listen(const std::string& host, int port);
  // Starts the socket thread and the handler threads. Throws HostError (kExitRefused) when
  // a thread cannot be started; then none is left running.
  void Start();
  // Closes the listener and every connection, then joins the threads (a handler busy with
  // a request finishes it first). Idempotent.
  void Stop();

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace visasys::serve
