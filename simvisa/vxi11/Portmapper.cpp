#include "simvisa/vxi11/Portmapper.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "simvisa/TcpConnector.h"
#include "simvisa/vxi11/Vxi11Protocol.h"
#include "simvisa/vxi11/Vxi11Status.h"
#include "simvisa/vxi11/Xdr.h"

namespace simvisa::vxi11 {

int ConnectWaitMs(Clock::time_point deadline) {
  if (deadline == Clock::time_point::max()) return -1;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 1, 1 << 30));
}

ViStatus ConnectRpcStream(const std::string& host, uint16_t port, Clock::time_point deadline,
                          TcpConnection* connection) {
  const ViStatus status = ConnectTcp(host, port, ConnectWaitMs(deadline), connection);
  if (status != kSuccess) return status;
  const int on = 1;
  if (::setsockopt(connection->fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0) {
    ::close(connection->fd);
    connection->fd = -1;
    return kErrorSystemError;
  }
  return kSuccess;
}

ViStatus PortmapperGetPort(const std::string& host, uint16_t portmapperPort, uint32_t program,
                           uint32_t version, Clock::time_point deadline, uint16_t* port) {
  TcpConnection connection;
  ViStatus status = ConnectRpcStream(host, portmapperPort, deadline, &connection);
  if (status != kSuccess) return status;
  RpcChannel channel(connection.fd, kPortmapperProgram, kPortmapperVersion);
  XdrWriter mapping;
  mapping.PutUint32(program);
  mapping.PutUint32(version);
  mapping.PutUint32(kIpProtoTcp);
  mapping.PutUint32(0);
  std::vector<uint8_t> results;
  status = channel.Call(kPortmapperProcGetPort, mapping.bytes(), 4, deadline, &results);
  if (status != kSuccess) return status;
  XdrReader in(results.data(), results.size());
  uint32_t value;
  if (!in.GetUint32(&value) || in.remaining() != 0 || value > 0xFFFF) return kErrorIo;
  *port = static_cast<uint16_t>(value);
  return kSuccess;
}

}  // namespace simvisa::vxi11
