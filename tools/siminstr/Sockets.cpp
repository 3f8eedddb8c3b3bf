/*
 * Makes the sockets the endpoints listen on and turns socket addresses into ports and log text.
 * BoundSocket first has the address checked against the loopback rule, then resolves it again with
 * the real port and type, and binds. A caller that asked for port 0 learns the chosen port from
 * LocalPort. Failures leave as SimInstrError, with the system's reason where a system call failed.
 */
#include "tools/siminstr/Sockets.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "tools/siminstr/SimInstrError.h"

namespace siminstr {

namespace {

[[noreturn]] void Fail(const std::string& what) { ThrowSystemFailure(what, errno); }

bool IsLoopback(const sockaddr* sa) {
  if (sa->sa_family == AF_INET) {
    return (ntohl(reinterpret_cast<const sockaddr_in*>(sa)->sin_addr.s_addr) >> 24) == 127;
  }
  if (sa->sa_family == AF_INET6) {
    return IN6_IS_ADDR_LOOPBACK(&reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr);
  }
  return false;
}

// True when this process's network namespace is not process 1's (the machine's own).
bool InOwnNetworkNamespace() {
  // If either namespace cannot be examined the answer is false, which keeps the stricter loopback
  // rule in force.
  struct stat mine {}, machine {};
  if (::stat("/proc/self/ns/net", &mine) != 0 || ::stat("/proc/1/ns/net", &machine) != 0) return false;
  return mine.st_ino != machine.st_ino || mine.st_dev != machine.st_dev;
}

// The numeric flags rule out any name lookup. The caller must free the list.
addrinfo* Resolve(const std::string& address, uint16_t port, int type) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = type;
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
  addrinfo* list = nullptr;
  const int rc = ::getaddrinfo(address.c_str(), std::to_string(port).c_str(), &hints, &list);
  if (rc != 0 || list == nullptr) {
    throw SimInstrError("address " + address + " is not a numeric IPv4 or IPv6 address");
  }
  return list;
}

}  // namespace

void CheckAddressAllowed(const std::string& address) {
  addrinfo* list = Resolve(address, 0, SOCK_STREAM);
  const bool loopback = IsLoopback(list->ai_addr);
  ::freeaddrinfo(list);
  if (!loopback && !InOwnNetworkNamespace()) {
    throw SimInstrError("address " + address +
                             " is not a loopback address; other addresses are served only inside a "
                             "network namespace of their own (ip netns, unshare -n)");
  }
}

kit::UniqueFd BoundSocket(const std::string& address, uint16_t port, int type) {
  CheckAddressAllowed(address);
  addrinfo* list = Resolve(address, port, type);
  const std::string where = address + " port " + std::to_string(port);
  kit::UniqueFd fd(::socket(list->ai_family, list->ai_socktype | SOCK_CLOEXEC, list->ai_protocol));
  if (!fd) {
    ::freeaddrinfo(list);
    Fail("socket for " + where);
  }
  // SO_REUSEADDR lets a restarted program bind its port while old connections linger in TIME_WAIT.
  // TCP_NODELAY is set before listen, so no connection can be accepted without it.
  const int one = 1;
  if (::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
      ::bind(fd.get(), list->ai_addr, list->ai_addrlen) != 0 ||
      (type == SOCK_STREAM && ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) != 0) ||
      (type == SOCK_STREAM && ::listen(fd.get(), 16) != 0)) {
    // freeaddrinfo may change errno, so the reason is saved first.
    const int saved = errno;
    ::freeaddrinfo(list);
    ThrowSystemFailure("cannot listen on " + where, saved);
  }
  ::freeaddrinfo(list);
  return fd;
}

uint16_t LocalPort(int fd) {
  sockaddr_storage local{};
  socklen_t length = sizeof local;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) Fail("getsockname");
  if (local.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&local)->sin_port);
  return ntohs(reinterpret_cast<sockaddr_in6*>(&local)->sin6_port);
}

std::string PeerText(const sockaddr* peer) {
  // For another address family the "?" and port 0 remain, giving "?:0". IPv6 gets no brackets:
  // "::1:5025".
  char text[INET6_ADDRSTRLEN] = "?";
  uint16_t port = 0;
  if (peer->sa_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(peer);
    ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    port = ntohs(in->sin_port);
  } else if (peer->sa_family == AF_INET6) {
    const auto* in = reinterpret_cast<const sockaddr_in6*>(peer);
    ::inet_ntop(AF_INET6, &in->sin6_addr, text, sizeof text);
    port = ntohs(in->sin6_port);
  }
  return std::string(text) + ":" + std::to_string(port);
}

}  // namespace siminstr
