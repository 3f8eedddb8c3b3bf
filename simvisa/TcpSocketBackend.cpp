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

ViStatus TcpSocketBackend::Write(const uint8_t* data, size_t count,
                                 const TransferSettings& settings, size_t* written) {
  return channel_.Write(data, count, settings.timeoutMs, written);
}

ViStatus TcpSocketBackend::Read(uint8_t* buffer, size_t count, const TransferSettings& settings,
                                size_t* got) {
  return channel_.Read(buffer, count, settings, EndMarker(), got);
}

ViStatus TcpSocketBackend::Clear(const TransferSettings&) { return channel_.DiscardInput(); }

ViStatus TcpSocketBackend::ReadStb(const TransferSettings&, uint16_t* status) {
  *status = 0;
  return kErrorNsupOper;
}

ViStatus TcpSocketBackend::Flush(uint16_t mask, const TransferSettings&) {
  return channel_.Flush(mask);
}

}  // namespace simvisa
