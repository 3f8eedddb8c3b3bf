// TCP connections for TCPIP resources: resolve the host, connect to the first address that
// answers, all within one bounded wait, and report both ends of the connection.
//
// ConnectTcp is safe from any thread and blocks for at most the given time (plus the time
// the resolver takes). Failure behaviour: a host that does not resolve, or whose every
// address refuses or is unreachable, gives VI_ERROR_RSRC_NFOUND; no answer within the wait
// gives VI_ERROR_TMO; a socket that cannot be made gives VI_ERROR_SYSTEM_ERROR. No
// descriptor is left open on failure.
#pragma once
#include <netdb.h>

#include <cstdint>
#include <string>

#include "simvisa/SimVisaExports.h"

namespace simvisa {

struct TcpConnection {
  int fd = -1;                  // connected, blocking, close-on-exec; owned by the caller
  std::string peerAddress;      // numeric text of the address connected to
  uint16_t peerPort = 0;
  std::string localAddress;
};

// SIMVISA_NETWORK=any lets connections leave the machine; unset or any other value keeps
// them on loopback (127.0.0.0/8, ::1, "localhost"): a simulated rack then never reaches a
// real host by accident, and other hosts look unreachable (VI_ERROR_RSRC_NFOUND).
bool NetworkScopeIsLoopback();

ViStatus ConnectTcp(const std::string& host, uint16_t port, int timeoutMs, TcpConnection* result);

// The resolver ConnectTcp calls (getaddrinfo's signature); tests replace it so that they
// never send a query beyond the machine; the list it returns is released with
// freeaddrinfo, so it must come from getaddrinfo. Null restores getaddrinfo. Not thread-safe: set it
// before connections are made.
using ResolverFunction = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
void SetResolverForTesting(ResolverFunction resolver);

}  // namespace simvisa
