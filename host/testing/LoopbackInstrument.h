// A message-based instrument on a loopback TCP socket, for tests of `visasys query`: it accepts
// one connection, reads one request up to its end character and then answers, stays silent
// or floods, until the client closes (or speaks first, for a client that only reads). Test support only (header-only).
//
// The serving thread is joined by Finish() (or the destructor). Its waits are bounded by a
// generous deadline that only keeps a broken run from hanging the suite.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "foundation/testing/LoopbackListener.h"
#include "kit/UniqueFd.h"

namespace visasys::testing {

class LoopbackInstrument {
 public:
  enum class Behaviour {
    kAnswer,  // sends the reply, then keeps the connection open until the client closes
    kSilent,  // never answers
    kFlood,   // sends bytes without any end character until the client closes
    kSpeakFirst,  // sends the reply as soon as the client is there, then reads what it sends
  };

  LoopbackInstrument(Behaviour behaviour, std::string reply = {}, char requestEnd = '\n')
      : behaviour_(behaviour), reply_(std::move(reply)), requestEnd_(requestEnd) {
    listener_.emplace(1);
    port_ = listener_->port();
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
    listener_.reset();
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
    const kit::UniqueFd owned(listener_->Accept(LeftMs()));
    if (!owned) return;
    const int connection = owned.get();
    if (behaviour_ == Behaviour::kSpeakFirst) send(connection, reply_.data(), reply_.size(), MSG_NOSIGNAL);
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
  }

  Behaviour behaviour_;
  std::string reply_;
  char requestEnd_;
  std::optional<zu::testing::LoopbackListener> listener_;  // gone once Finish() has run
  int port_ = 0;
  Clock::time_point deadline_;
  std::string request_;
  std::thread thread_;
};

}  // namespace visasys::testing
