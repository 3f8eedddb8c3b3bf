// A message-based instrument on a loopback TCP socket, for tests of `visasys query`: it accepts
// one connection, reads one request up to its end character and then answers, stays silent
// or floods, until the client closes. Test support only (header-only).
//
// The serving thread is joined by Finish() (or the destructor). Its waits are bounded by a
// generous deadline that only keeps a broken run from hanging the suite.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

namespace visasys::testing {

class LoopbackInstrument {
 public:
  enum class Behaviour {
    kAnswer,  // sends the reply, then keeps the connection open until the client closes
    kSilent,  // never answers
    kFlood,   // sends bytes without any end character until the client closes
  };

  LoopbackInstrument(Behaviour behaviour, std::string reply = {}, char requestEnd = '\n')
      : behaviour_(behaviour), reply_(std::move(reply)), requestEnd_(requestEnd) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 1) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      const int error = errno;
      close(listener_);
      throw std::runtime_error(std::string("loopback listener: ") + std::strerror(error));
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~LoopbackInstrument() { Finish(); }
  LoopbackInstrument(const LoopbackInstrument&) = delete;
  LoopbackInstrument& operator=(const LoopbackInstrument&) = delete;

  int port() const { return port_; }
  std::string Resource() const { return "TCPIP0::127.0.0.1::" + std::to_string(port_) + "::SOCKET"; }

  // Waits for the serving thread (which ends when the client has closed) and returns the
  // bytes of the request it read.
  const std::string& Finish() {
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) close(listener_);
    listener_ = -1;
    return request_;
  }

 private:
  using Clock = std::chrono::steady_clock;

  int LeftMs() const {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
  }
  bool WaitFor(int fd, short events) const {
    pollfd p{fd, events, 0};
    int ready;
    do {
      ready = poll(&p, 1, LeftMs());
    } while (ready < 0 && errno == EINTR);
    return ready > 0;
  }

  void Serve() {
    deadline_ = Clock::now() + std::chrono::seconds(60);
    if (!WaitFor(listener_, POLLIN)) return;
    const int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) return;
    char c;
    while (WaitFor(connection, POLLIN) && read(connection, &c, 1) == 1) {
      request_ += c;
      if (c == requestEnd_) break;
    }
    if (behaviour_ == Behaviour::kAnswer) {
      send(connection, reply_.data(), reply_.size(), MSG_NOSIGNAL);
    } else if (behaviour_ == Behaviour::kFlood) {
      const std::string block(65536, 'x');
      // Ends when the client has gone (the send fails) or at the deadline; 64 MiB at most.
      for (int i = 0; i < 1024 && WaitFor(connection, POLLOUT); ++i) {
        if (send(connection, block.data(), block.size(), MSG_NOSIGNAL) < 0) break;
      }
    }
    // Until the client closes: a reply is never cut short by this side.
    char drain[256];
    while (WaitFor(connection, POLLIN) && read(connection, drain, sizeof drain) > 0) {
    }
    close(connection);
  }

  Behaviour behaviour_;
  std::string reply_;
  char requestEnd_;
  int listener_ = -1;
  int port_ = 0;
  Clock::time_point deadline_;
  std::string request_;
  std::thread thread_;
};

}  // namespace visasys::testing
