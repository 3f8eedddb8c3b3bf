// The portmapper's GETPORT (RFC 1833, program 100000 version 2) over TCP: where a program
// listens on a host. Failures: as ConnectTcp for the connection, as RpcChannel for the call.
// Safe from any thread; blocks until deadline at most.
#pragma once
#include <cstdint>
#include <string>

#include "simvisa/TcpConnector.h"
#include "simvisa/vxi11/RpcChannel.h"

namespace simvisa::vxi11 {

// *port is the TCP port of program/version at host, 0 when the portmapper does not know it.
ViStatus PortmapperGetPort(const std::string& host, uint16_t portmapperPort, uint32_t program,
                           uint32_t version, Clock::time_point deadline, uint16_t* port);

// A TCP connection for an RPC channel: as ConnectTcp, with TCP_NODELAY set so that a call or
// reply is never held back waiting for the acknowledgement of the one before
// (VI_ERROR_SYSTEM_ERROR when it cannot be set; nothing is left open then).
ViStatus ConnectRpcStream(const std::string& host, uint16_t port, Clock::time_point deadline,
                          TcpConnection* connection);

// Milliseconds left until deadline for a connection attempt: at least 1, -1 without a bound.
int ConnectWaitMs(Clock::time_point deadline);

}  // namespace simvisa::vxi11
