// A session on a TCP connection (TCPIP SOCKET, and TCPIP INSTR reached on its port 111).
// Owns the connected descriptor; VI_ATTR_TCPIP_NODELAY and VI_ATTR_TCPIP_KEEPALIVE are
// socket options of that connection.
//
// Thread-safety and failures: as SessionBackend; a failing setsockopt gives
// VI_ERROR_SYSTEM_ERROR.
#pragma once
#include "simvisa/SessionBackend.h"

namespace simvisa {

class TcpSocketBackend : public SessionBackend {
 public:
  explicit TcpSocketBackend(int fd) : fd_(fd) {}
  ~TcpSocketBackend() override;
  TcpSocketBackend(const TcpSocketBackend&) = delete;
  TcpSocketBackend& operator=(const TcpSocketBackend&) = delete;

  ViStatus Set(ViAttr attr, int64_t value, std::map<ViAttr, AttrValue>* values) override;

 private:
  int fd_;  // connected socket, owned
};

}  // namespace simvisa
