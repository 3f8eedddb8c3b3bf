// A session on a TCP connection (TCPIP SOCKET).
// Owns the connected descriptor; VI_ATTR_TCPIP_NODELAY and VI_ATTR_TCPIP_KEEPALIVE are
// socket options of that connection. Message I/O is the raw byte stream: a stream has no
// END, so a read ends at the term char when enabled, at the count, at the time-out, or
// when the peer closes (VI_ERROR_CONN_LOST); a write sends the bytes as given.
//
// Thread-safety and failures: as SessionBackend and MessageBackend; a failing setsockopt
// gives VI_ERROR_SYSTEM_ERROR.
#pragma once
#include "simvisa/MessageBackend.h"
#include "simvisa/SessionBackend.h"
#include "simvisa/StreamChannel.h"

namespace simvisa {

class TcpSocketBackend : public SessionBackend, public MessageBackend {
 public:
  explicit TcpSocketBackend(int fd) : fd_(fd), channel_(fd, true) {}
  ~TcpSocketBackend() override;
  TcpSocketBackend(const TcpSocketBackend&) = delete;
  TcpSocketBackend& operator=(const TcpSocketBackend&) = delete;

  ViStatus Set(ViAttr attr, int64_t value, std::map<ViAttr, AttrValue>* values) override;
  MessageBackend* Messages() override { return this; }

  ViStatus Write(const uint8_t* data, size_t count, const TransferSettings& settings,
                 size_t* written) override;
  ViStatus Read(uint8_t* buffer, size_t count, const TransferSettings& settings,
                size_t* got) override;
  // Drops what was received and not read.
  ViStatus Clear(const TransferSettings& settings) override;
  // A raw socket has no status byte: VI_ERROR_NSUP_OPER.
  ViStatus ReadStb(const TransferSettings& settings, uint16_t* status) override;
  ViStatus Flush(uint16_t mask, const TransferSettings& settings) override;
  void Cancel() override { channel_.Cancel(); }

 private:
  int fd_;  // connected socket, owned
  StreamChannel channel_;
};

}  // namespace simvisa
