#include "host/console/HttpServer.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <algorithm>
#include <cerrno>
#include <iostream>
#include <map>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "host/client/Errors.h"
#include "host/console/HttpConnection.h"
#include "kit/ErrnoText.h"
#include "kit/ProgramSystemCalls.h"
#include "kit/UniqueFd.h"

namespace visasys::serve {

using transport::Connection;
using transport::ConnectionContext;
namespace asio = transport::asio;
using transport::tcp;

class HttpServer::Impl {
 public:
  Impl(HttpLimits limits, HttpService& service, HttpHeaders commonHeaders, ThreadStart start)
      : limits_(std::move(limits)),
        service_(service),
        commonHeaders_(std::move(commonHeaders)),
        start_(std::move(start)),
        context_{limits_, service_, commonHeaders_, nullptr, [this](Connection& c) { Forget(c); }},
        work_(asio::make_work_guard(io_)),
        acceptor_(io_),
        retry_(io_) {}

  ~Impl() { Stop(); }

  int Listen(const std::string& host, int port) {
    boost::system::error_code error;
    const asio::ip::address address = asio::ip::make_address(host, error);
    if (error) throw HostError(kExitRefused, "listening on " + host, error.message());
    const tcp::endpoint endpoint(address, static_cast<unsigned short>(port));
    acceptor_.open(endpoint.protocol(), error);
    if (!error && !CloseOnExec(acceptor_.native_handle())) error.assign(errno, boost::system::system_category());
    // SO_REUSEADDR only, never SO_REUSEPORT: a second process may not share the port.
    if (!error) acceptor_.set_option(tcp::acceptor::reuse_address(true), error);
    if (!error) acceptor_.bind(endpoint, error);
    if (!error) acceptor_.listen(asio::socket_base::max_listen_connections, error);
    // Connections are taken by accept4 (Accept), which must never block the socket thread.
    if (!error) acceptor_.non_blocking(true, error);
    const tcp::endpoint bound = error ? endpoint : acceptor_.local_endpoint(error);
    if (error) {
      boost::system::error_code ignored;
      acceptor_.close(ignored);
      throw HostError(kExitRefused, "listening on " + HostPort(endpoint), error.message());
    }
    return bound.port();
  }

  void Start() {
    try {
      handlers_ = std::make_unique<WorkerPool>(limits_.handlerThreads, start_);
      context_.handlers = handlers_.get();
      auto run = [this] { io_.run(); };
      thread_ = start_ ? start_(run) : std::thread(run);
    } catch (const std::system_error& error) {
      handlers_.reset();
      throw HostError(kExitRefused, "starting the console's threads", error.what());
    }
    asio::post(io_, [this] { Accept(); });
  }

  void Stop() {
    if (stopped_) return;
    stopped_ = true;
    if (thread_.joinable()) {
      // Runs after every handler queued before it; the completions of what it cancels are
      // never run, and go with the io_context.
      asio::post(io_, [this] {
        CloseAll();
        io_.stop();
      });
      thread_.join();
    } else {
      CloseAll();
    }
    // A handler still busy finishes its request; its answer goes nowhere.
    handlers_.reset();
    work_.reset();
  }

 private:
  static std::string HostPort(const tcp::endpoint& endpoint) {
    const std::string address = endpoint.address().to_string();
    return (endpoint.address().is_v6() ? "[" + address + "]" : address) + ":" + std::to_string(endpoint.port());
  }

  // Asio opens its sockets without close-on-exec; the plug-in may start programs.
  static bool CloseOnExec(int fd) {
    const int flags = fcntl(fd, F_GETFD);
    return flags >= 0 && fcntl(fd, F_SETFD, flags | FD_CLOEXEC) == 0;
  }

  // Waits until a connection is there and takes it with accept4 through the programs'
  // system-call table (close-on-exec and non-blocking from the start).
  void Accept() {
    acceptor_.async_wait(tcp::acceptor::wait_read, [this](boost::system::error_code error) {
      if (error == asio::error::operation_aborted || !acceptor_.is_open()) return;
      int failure = error ? error.value() : 0;
      if (!error) {
        kit::UniqueFd fd(kit::Sys().accept4(acceptor_.native_handle(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (fd) {
          Admit(std::move(fd));
          Accept();
          return;
        }
        failure = errno;
        // Nothing there after all, or a peer that gave up before it was taken.
        if (failure == EAGAIN || failure == EWOULDBLOCK || failure == EINTR || failure == ECONNABORTED) {
          Accept();
          return;
        }
      }
      // Out of descriptors, most likely: accepting again at once would only fail again, so
      // the connections open now get a moment to end.
      std::cerr << "visasys: serve: cannot accept a connection (" << kit::ErrnoText(failure)
                << "); trying again in 100 ms" << std::endl;
      retry_.expires_after(std::chrono::milliseconds(100));
      retry_.async_wait([this](boost::system::error_code waited) {
        if (!waited) Accept();
      });
    });
  }

  void Admit(kit::UniqueFd fd) {
    boost::system::error_code error;
    const tcp::endpoint local = acceptor_.local_endpoint(error);
    tcp::socket socket(io_);
    if (!error) socket.assign(local.protocol(), fd.get(), error);
    if (error) return;  // closed with `fd`
    fd.Release();
    Admit(std::move(socket));
  }

  void Admit(tcp::socket socket) {
    boost::system::error_code error;
    const tcp::endpoint remote = socket.remote_endpoint(error);
    if (error) return;  // gone already
    const std::string peer = remote.address().to_string();
    SendAtOnce(socket, peer);
    if (!MakeRoom(peer)) {
      RefuseBusy(socket);
      return;
    }
    auto connection = std::make_shared<Connection>(std::move(socket), peer, context_);
    connections_.emplace(connection.get(), connection);
    ++perPeer_[peer];
    connection->Start();
  }

  // An answer goes out in one send, and the next one must not wait for the peer to
  // acknowledge the last (Nagle's algorithm against a delayed ACK costs 40 ms an answer on
  // a kept-alive connection). Without it the connection still works, only slower.
  static void SendAtOnce(tcp::socket& socket, const std::string& peer) {
    const int on = 1;
    if (kit::Sys().setsockopt(socket.native_handle(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == 0) return;
    std::cerr << "visasys: serve: cannot make the connection of " << peer << " send at once (TCP_NODELAY: "
              << kit::ErrnoText(errno) << "); its answers may wait for its acknowledgements" << std::endl;
  }

  // Room for one more connection of `peer`: the connection that has waited longest for its
  // next request gives way (of that peer when its own bound is reached).
  bool MakeRoom(const std::string& peer) {
    const bool peerFull = perPeer_[peer] >= limits_.connectionsPerPeer;
    const bool allFull = connections_.size() >= limits_.connections;
    if (!peerFull && !allFull) return true;
    std::shared_ptr<Connection> oldest;
    for (const auto& [raw, weak] : connections_) {
      std::shared_ptr<Connection> candidate = weak.lock();
      if (!candidate || !candidate->waiting() || (peerFull && candidate->peer() != peer)) continue;
      if (!oldest || candidate->waitingSince() < oldest->waitingSince()) oldest = candidate;
    }
    if (!oldest) return false;
    oldest->Close();
    return true;
  }

  void RefuseBusy(tcp::socket& socket) {
    HttpResponse answer = service_.Refusal(503, "request", "too many connections are open");
    std::string text = "HTTP/1.1 503 Service Unavailable\r\nConnection: close\r\nContent-Type: " +
                       answer.Header("Content-Type") + "\r\nContent-Length: " + std::to_string(answer.body.size()) +
                       "\r\n";
    for (const auto& [name, value] : commonHeaders_) text += name + ": " + value + "\r\n";
    text += "\r\n" + answer.body;
    // One try without waiting: a new socket's send buffer takes this whole.
    boost::system::error_code ignored;
    kit::Sys().send(socket.native_handle(), text.data(), text.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    socket.shutdown(tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
  }

  void Forget(Connection& connection) {
    if (connections_.erase(&connection) == 0) return;
    auto count = perPeer_.find(connection.peer());
    if (count != perPeer_.end() && --count->second == 0) perPeer_.erase(count);
  }

  void CloseAll() {
    boost::system::error_code ignored;
    acceptor_.close(ignored);
    retry_.cancel();
    std::vector<std::shared_ptr<Connection>> open;
    for (const auto& [raw, weak] : connections_) {
      if (auto connection = weak.lock()) open.push_back(connection);
    }
    for (const auto& connection : open) connection->Close();
    connections_.clear();
    perPeer_.clear();
  }

  const HttpLimits limits_;
  HttpService& service_;
  const HttpHeaders commonHeaders_;
  const ThreadStart start_;
  ConnectionContext context_;
  // Only the socket thread touches these (and Stop() once it has been joined).
  std::unordered_map<Connection*, std::weak_ptr<Connection>> connections_;
  std::map<std::string, size_t> perPeer_;
  // Destroyed before the maps above: its pending handlers own the last connections.
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  tcp::acceptor acceptor_;
  asio::steady_timer retry_;
  std::thread thread_;
  std::unique_ptr<WorkerPool> handlers_;
  bool stopped_ = false;
};

HttpServer::HttpServer(HttpLimits limits, HttpService& service, HttpHeaders commonHeaders, ThreadStart start)
    : impl_(std::make_unique<Impl>(std::move(limits), service, std::move(commonHeaders), std::move(start))) {}

HttpServer::~HttpServer() = default;

int HttpServer::Listen(const std::string& host, int port) { return impl_->Listen(host, port); }

void HttpServer::Start() { impl_->Start(); }

void HttpServer::Stop() { impl_->Stop(); }

}  // namespace visasys::serve
