#include "driver/DriverCalls.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <cstring>

namespace zu::driver {

namespace {

bool ResolveIpv4(const char* host, uint32_t* address) {
  addrinfo hints;
  std::memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (host == nullptr || *host == '\0' || ::getaddrinfo(host, nullptr, &hints, &found) != 0) {
    return false;
  }
  bool resolved = false;
  for (addrinfo* a = found; a != nullptr && !resolved; a = a->ai_next) {
    if (a->ai_family == AF_INET && a->ai_addr != nullptr) {
      *address = reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr;
      resolved = true;
    }
  }
  ::freeaddrinfo(found);
  return resolved;
}

const DriverCalls kReal = {
    .viOpenDefaultRM = ::viOpenDefaultRM,
    .viFindRsrc = ::viFindRsrc,
    .viFindNext = ::viFindNext,
    .viParseRsrcEx = ::viParseRsrcEx,
    .viOpen = ::viOpen,
    .viClose = ::viClose,
    .viGetAttribute = ::viGetAttribute,
    .viSetAttribute = ::viSetAttribute,
    .resolveIpv4 = ResolveIpv4,
};

std::atomic<const DriverCalls*> current{&kReal};

}  // namespace

const DriverCalls& RealDriverCalls() { return kReal; }

const DriverCalls& Calls() { return *current.load(std::memory_order_acquire); }

ScopedDriverCalls::ScopedDriverCalls(const DriverCalls& calls)
    : previous_(current.exchange(&calls, std::memory_order_acq_rel)) {}

ScopedDriverCalls::~ScopedDriverCalls() { current.store(previous_, std::memory_order_release); }

}  // namespace zu::driver
