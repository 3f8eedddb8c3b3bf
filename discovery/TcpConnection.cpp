#include "discovery/TcpConnection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace zu::discovery {

TcpConnection::~TcpConnection() {
  if (fd_ >= 0) ::close(fd_);
}

bool TcpConnection::Fail(const std::string& why) {
  problem_ = why;
  return false;
}

bool TcpConnection::Wait(short events, const Deadline& deadline, const char* what) {
  for (;;) {
    pollfd p{fd_, events, 0};
    const int ready = ::poll(&p, 1, deadline.LeftMs());
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return Fail(std::string("poll: ") + std::strerror(errno));
    if (ready == 0) return Fail(std::string("no ") + what + " before the time ran out");
    return true;
  }
}

bool TcpConnection::Connect(const std::string& address, uint16_t port, const Deadline& deadline) {
  sockaddr_storage peer{};
  socklen_t length = 0;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&peer);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&peer);
  if (::inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    length = sizeof *v4;
  } else if (::inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    length = sizeof *v6;
  } else {
    return Fail("'" + address + "' is no numeric address");
  }
  fd_ = ::socket(peer.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return Fail(std::string("socket: ") + std::strerror(errno));
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&peer), length) == 0) return true;
  if (errno != EINPROGRESS && errno != EINTR) return Fail(std::string("connect: ") + std::strerror(errno));
  if (!Wait(POLLOUT, deadline, "connection")) return false;
  int error = 0;
  socklen_t size = sizeof error;
  if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &size) != 0) {
    return Fail(std::string("getsockopt: ") + std::strerror(errno));
  }
  if (error != 0) return Fail(std::string("connect: ") + std::strerror(error));
  return true;
}

bool TcpConnection::WriteAll(const void* data, size_t size, const Deadline& deadline) {
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t sent = ::send(fd_, bytes, size, MSG_NOSIGNAL);
    if (sent > 0) {
      bytes += sent;
      size -= static_cast<size_t>(sent);
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!Wait(POLLOUT, deadline, "room to write")) return false;
      continue;
    }
    return Fail(std::string("send: ") + std::strerror(errno));
  }
  return true;
}

bool TcpConnection::ReadSome(std::string& into, size_t most, const Deadline& deadline) {
  char chunk[4096];
  for (;;) {
    const ssize_t got = ::recv(fd_, chunk, std::min(most, sizeof chunk), 0);
    if (got > 0) {
      into.append(chunk, static_cast<size_t>(got));
      return true;
    }
    if (got == 0) return Fail("the peer closed the connection");
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return Fail(std::string("recv: ") + std::strerror(errno));
    if (!Wait(POLLIN, deadline, "answer")) return false;
  }
}

bool TcpConnection::ReadExactly(std::string& into, size_t size, const Deadline& deadline) {
  const size_t target = into.size() + size;
  while (into.size() < target) {
    if (!ReadSome(into, target - into.size(), deadline)) return false;
  }
  return true;
}

}  // namespace zu::discovery
