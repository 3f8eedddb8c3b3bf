/*
 * Opens a TCP connection to a host and port within one overall deadline. ConnectTcp resolves the
 * host, skips addresses outside loopback unless the environment allows them, and tries the others
 * in turn through ConnectOne until one connects or the wait runs out. The connected descriptor
 * then passes to the caller together with the numeric addresses read back from the socket. A
 * failure after a socket is made closes it first. The resolver pointer is the state shared between
 * calls.
 */
#include "simvisa/TcpConnector.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "simvisa/VisaConstants.h"

namespace simvisa {

namespace {

std::atomic<ResolverFunction> g_resolver{nullptr};

std::string NumericAddress(const sockaddr* sa) {
  // Stays empty for an address family other than IPv4 and IPv6.
  char text[INET6_ADDRSTRLEN] = "";
  if (sa->sa_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr, text, sizeof text);
  } else if (sa->sa_family == AF_INET6) {
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr, text, sizeof text);
  }
  return text;
}

uint16_t PortOf(const sockaddr* sa) {
  if (sa->sa_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in*>(sa)->sin_port);
  if (sa->sa_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6*>(sa)->sin6_port);
  return 0;
}

bool IsLoopback(const sockaddr* sa) {
  if (sa->sa_family == AF_INET) {
    uint32_t a = ntohl(reinterpret_cast<const sockaddr_in*>(sa)->sin_addr.s_addr);
    // In host order the top byte is the first number of the address, and the loopback range is the
    // whole block that starts with 127.
    return (a >> 24) == 127;
  }
  if (sa->sa_family == AF_INET6) {
    const in6_addr& a = reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr;
    if (IN6_IS_ADDR_LOOPBACK(&a)) return true;
    // An IPv4-mapped address carries the IPv4 part in bytes 12 to 15, so byte 12 holds its first
    // number.
    if (IN6_IS_ADDR_V4MAPPED(&a)) return a.s6_addr[12] == 127;
  }
  return false;
}

void CloseQuietly(int fd) {
  // close is not retried on EINTR: on Linux the descriptor is gone either way.
  if (fd >= 0) ::close(fd);
}

// One address: kSuccess with *fd connected, kErrorTimeout, or kErrorRsrcNotFound.
ViStatus ConnectOne(const addrinfo* ai, std::chrono::steady_clock::time_point deadline,
                    bool unbounded, int* fd) {
  // Non-blocking, so that connect returns at once and poll can limit the wait.
  int s = ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
  if (s < 0) return kErrorSystemError;
  int rc = ::connect(s, ai->ai_addr, ai->ai_addrlen);
  // After EINPROGRESS or EINTR the connection attempt goes on in the background, so both lead to
  // the wait below.
  if (rc != 0 && errno != EINPROGRESS && errno != EINTR) {
    CloseQuietly(s);
    return kErrorRsrcNotFound;
  }
  if (rc != 0) {
    while (true) {
      int waitMs = -1;
      if (!unbounded) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
          CloseQuietly(s);
          return kErrorTimeout;
        }
        // Capped to fit poll's int argument; if the cap is shorter than the time left, poll
        // returns 0 and the loop goes round again.
        waitMs = static_cast<int>(std::min<long long>(left, 1 << 30));
      }
      pollfd p{s, POLLOUT, 0};
      int n = ::poll(&p, 1, waitMs);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        CloseQuietly(s);
        return kErrorSystemError;
      }
      if (n == 0) continue;  // the deadline check above ends the wait
      break;
    }
    // poll also wakes for a failed attempt, so SO_ERROR is what tells success from refusal.
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
      CloseQuietly(s);
      return err == ETIMEDOUT ? kErrorTimeout : kErrorRsrcNotFound;
    }
  }
  // The caller is promised a blocking descriptor.
  int flags = ::fcntl(s, F_GETFL);
  if (flags < 0 || ::fcntl(s, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    CloseQuietly(s);
    return kErrorSystemError;
  }
  *fd = s;
  return kSuccess;
}

}  // namespace

bool NetworkScopeIsLoopback() {
  const char* scope = std::getenv("SIMVISA_NETWORK");
  return scope == nullptr || std::strcmp(scope, "any") != 0;
}

void SetResolverForTesting(ResolverFunction resolver) { g_resolver.store(resolver); }

ViStatus ConnectTcp(const std::string& host, uint16_t port, int timeoutMs, TcpConnection* result) {
  // The addresses share this one deadline. With a negative timeoutMs it lies in the past, but
  // unbounded keeps ConnectOne from looking at it.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  bool unbounded = timeoutMs < 0;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  bool loopbackOnly = NetworkScopeIsLoopback();
  // A name other than localhost would be a DNS query leaving the machine.
  if (loopbackOnly && ::strcasecmp(host.c_str(), "localhost") != 0) hints.ai_flags |= AI_NUMERICHOST;
  std::string service = std::to_string(port);
  ResolverFunction resolve = g_resolver.load();
  if (resolve == nullptr) resolve = ::getaddrinfo;
  addrinfo* list = nullptr;
  if (resolve(host.c_str(), service.c_str(), &hints, &list) != 0 || list == nullptr) {
    return kErrorRsrcNotFound;
  }
  // Stands if each address is skipped as non-loopback; otherwise the last attempt decides.
  ViStatus status = kErrorRsrcNotFound;
  int fd = -1;
  for (const addrinfo* ai = list; ai != nullptr; ai = ai->ai_next) {
    if (loopbackOnly && !IsLoopback(ai->ai_addr)) continue;  // as if unreachable
    ViStatus s = ConnectOne(ai, deadline, unbounded, &fd);
    if (s == kSuccess) {
      status = kSuccess;
      break;
    }
    status = s;
    if (s == kErrorTimeout) break;  // the whole wait is used up
  }
  ::freeaddrinfo(list);
  if (status != kSuccess) return status;
  sockaddr_storage peer{}, local{};
  socklen_t peerLen = sizeof peer, localLen = sizeof local;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLen) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLen) != 0) {
    // The peer went away between connect and here.
    CloseQuietly(fd);
    return kErrorRsrcNotFound;
  }
  result->fd = fd;
  result->peerAddress = NumericAddress(reinterpret_cast<sockaddr*>(&peer));
  result->peerPort = PortOf(reinterpret_cast<sockaddr*>(&peer));
  result->localAddress = NumericAddress(reinterpret_cast<sockaddr*>(&local));
  return kSuccess;
}

}  // namespace simvisa
