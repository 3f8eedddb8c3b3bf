/*
 * A TCP client on a non-blocking socket whose waits are all bounded by the caller's deadline.
 * Connecting, sending and receiving each try the system call first and turn to Wait only when it
 * cannot finish at once. Failures go through Fail, so a false result comes with its reason in
 * `problem_`. Connect must have succeeded before anything is written or read.
 */
#include "discovery/TcpConnection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "discovery/DiscoveryError.h"
#include "kit/ProgramSystemCalls.h"

namespace zu::discovery {

bool TcpConnection::Fail(const std::string& why) {
  problem_ = why;
  return false;
}

// True means only that poll reported something, which may be an error or a hang-up; the caller
// learns which from its next system call. The time left is recomputed after a signal, so
// interruptions do not stretch the wait.
bool TcpConnection::Wait(short events, const Deadline& deadline, const char* what) {
  for (;;) {
    pollfd p{fd_.get(), events, 0};
    const int ready = kit::Sys().poll(&p, 1, deadline.LeftMs());
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return Fail(SystemCallProblem("poll", errno));
    if (ready == 0) return Fail(std::string("no ") + what + " before the time ran out");
    return true;
  }
}

bool TcpConnection::Connect(const std::string& address, uint16_t port, const Deadline& deadline) {
  sockaddr_storage peer{};
  socklen_t length = 0;
  // Both pointers view the same storage, which is large enough for either family; `length` must
  // match the one chosen.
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
  fd_.Reset(kit::Sys().socket(peer.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd_) return Fail(SystemCallProblem("socket", errno));
  // A call is never held back waiting for the acknowledgement of the one before.
  const int on = 1;
  if (kit::Sys().setsockopt(fd_.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0) {
    return Fail(SystemCallProblem("setsockopt", errno));
  }
  if (kit::Sys().connect(fd_.get(), reinterpret_cast<sockaddr*>(&peer), length) == 0) return true;
  // An interrupted connect carries on in the background, so it is waited for just like one in
  // progress and not called again.
  if (errno != EINPROGRESS && errno != EINTR) return Fail(SystemCallProblem("connect", errno));
  if (!Wait(POLLOUT, deadline, "connection")) return false;
  // The socket also becomes writable when the attempt fails, for example when the peer refuses it;
  // only SO_ERROR tells the outcome.
  int error = 0;
  socklen_t size = sizeof error;
  if (kit::Sys().getsockopt(fd_.get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0) {
    return Fail(SystemCallProblem("getsockopt", errno));
  }
  if (error != 0) return Fail(SystemCallProblem("connect", error));
  return true;
}

bool TcpConnection::WriteAll(const void* data, size_t size, const Deadline& deadline) {
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error instead of a signal
    // that would end the process.
    const ssize_t sent = kit::Sys().send(fd_.get(), bytes, size, MSG_NOSIGNAL);
    if (sent > 0) {
      // send may take only part: if 4 of 6 bytes went, the next round sends the last 2.
      bytes += sent;
      size -= static_cast<size_t>(sent);
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!Wait(POLLOUT, deadline, "room to write")) return false;
      continue;
    }
    return Fail(SystemCallProblem("send", errno));
  }
  return true;
}

// Appends what one successful recv brings, at most 4096 bytes however large `most` is. `most` must
// not be 0, since recv would then return 0 and look like a closed connection.
bool TcpConnection::ReadSome(std::string& into, size_t most, const Deadline& deadline) {
  char chunk[4096];
  for (;;) {
    const ssize_t got = kit::Sys().recv(fd_.get(), chunk, std::min(most, sizeof chunk), 0);
    if (got > 0) {
      into.append(chunk, static_cast<size_t>(got));
      return true;
    }
    if (got == 0) return Fail("the peer closed the connection");
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return Fail(SystemCallProblem("recv", errno));
    if (!Wait(POLLIN, deadline, "answer")) return false;
  }
}

bool TcpConnection::ReadExactly(std::string& into, size_t size, const Deadline& deadline) {
  // Counts what `into` already holds: with 4 bytes there and 10 wanted, it reads up to 14 and no
  // further, leaving later bytes in the socket. After a failure, the bytes that did arrive remain
  // in `into`.
  const size_t target = into.size() + size;
  while (into.size() < target) {
    if (!ReadSome(into, target - into.size(), deadline)) return false;
  }
  return true;
}

}  // namespace zu::discovery
