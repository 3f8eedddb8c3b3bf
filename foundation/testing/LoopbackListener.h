// LoopbackListener: a TCP listener of the test's own on a loopback address with a port of the
// system's choice, closed when it goes. Connections wait in its backlog until the test takes
// them, or for ever (a peer that takes connections and never says a word). Test support only
// (header-only).
//
// Thread-safety: one owner; port() may be read by any thread. Failures: the constructor
// throws std::runtime_error naming the call that failed.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace zu::testing {

class LoopbackListener {
 public:
  // On `address` (a numeric IPv4 loopback address; another than 127.0.0.1 only in a network
  // namespace of the test's own).
  explicit LoopbackListener(int backlog = 16, const std::string& address = "127.0.0.1") {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd_ < 0) Fail("socket");
    sockaddr_in local{};
    local.sin_family = AF_INET;
    if (::inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1) Fail("'" + address + "' is no IPv4 address", 0);
    socklen_t length = sizeof local;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) Fail("bind to " + address);
    if (::listen(fd_, backlog) != 0) Fail("listen");
    if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length) != 0) Fail("getsockname");
    port_ = ntohs(local.sin_port);
  }
  ~LoopbackListener() { ::close(fd_); }
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  int port() const { return port_; }

  // Accepts one waiting connection, closes it and returns its peer port; -1 when none is
  // waiting (it never waits).
  int AcceptPeerPort() {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    const int connection = ::accept4(fd_, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
    if (connection < 0) return -1;
    ::close(connection);
    return ntohs(peer.sin_port);
  }

  // Waits up to waitMs for a connection and returns its descriptor (blocking; the caller
  // closes it), or -1 when none came.
  int Accept(int waitMs) {
    pollfd p{fd_, POLLIN, 0};
    int ready;
    do {
      ready = ::poll(&p, 1, waitMs);
    } while (ready < 0 && errno == EINTR);
    if (ready != 1) return -1;
    return ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
  }

 private:
  [[noreturn]] void Fail(const std::string& what, int error = errno) {
    if (fd_ >= 0) ::close(fd_);
    throw std::runtime_error("loopback listener: " + what + (error != 0 ? std::string(": ") + std::strerror(error) : ""));
  }

  int fd_ = -1;
  int port_ = 0;
};

}  // namespace zu::testing
