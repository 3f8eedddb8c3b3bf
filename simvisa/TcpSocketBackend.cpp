#include "simvisa/TcpSocketBackend.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include "simvisa/VisaConstants.h"

namespace simvisa {

TcpSocketBackend::~TcpSocketBackend() { ::close(fd_); }

ViStatus TcpSocketBackend::Set(ViAttr attr, int64_t value, std::map<ViAttr, AttrValue>* values) {
  int level, option;
  if (attr == kAttrTcpipNodelay) {
    level = IPPROTO_TCP;
    option = TCP_NODELAY;
  } else if (attr == kAttrTcpipKeepalive) {
    level = SOL_SOCKET;
    option = SO_KEEPALIVE;
  } else {
    return kErrorNsupAttr;
  }
  int on = value ? 1 : 0;
  if (::setsockopt(fd_, level, option, &on, sizeof on) != 0) return kErrorSystemError;
  (*values)[attr] = AttrValue::Number(on);
  return kSuccess;
}

}  // namespace simvisa
