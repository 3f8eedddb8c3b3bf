// A session on a TCP connection (TCPIP SOCKET).
// Owns the connected descriptor; VI_ATTR_TCPIP_NODELAY and VI_ATTR_TCPIP_KEEPALIVE are
// socket options of that connection. Message I/O is the raw byte stream: a stream has no
// END, so a read ends at the term char when enabled, at the count, at the time-out, or
// when the peer closes (VI_ERROR_CONN_LOST); a write sends the bytes as given.
// VI_ATTR_IO_PROT is the backend's: with VI_PROT_4882_STRS, viReadSTB sends "*STB?\n" and
// reads the answer line (VI_ERROR_IO when it is not a number from 0 to 255).
//
// Thread-safety and failures: as SessionBackend and MessageBackend; a failing setsockopt
// gives VI_ERROR_SYSTEM_ERROR.
#pragma once
#include <atomic>
#include <string>

#include "simvisa/AttributeTable.h"
#include "simvisa/MessageBackend.h"
#include "simvisa/SessionBackend.h"
#include "simvisa/StreamChannel.h"

namespace simvisa {

// The status byte in an answer to "*STB?": a decimal number from 0 to 255, with an optional
// '+' and blanks around it; false for anything else.
bool ParseStatusByte(const std::string& line, uint16_t* status);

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
  // VI_ERROR_NSUP_OPER unless the protocol is the 488.2 strings.
  ViStatus ReadStb(const TransferSettings& settings, uint16_t* status) override;
  ViStatus Flush(uint16_t mask, const TransferSettings& settings) override;
  void Cancel() override { channel_.Cancel(); }

 private:
  int fd_;  // connected socket, owned
  StreamChannel channel_;
  std::atomic<uint16_t> protocol_{kProtNormal};  // VI_ATTR_IO_PROT; set under the session's
                                                 // value lock, read under its I/O lock
};

}  // namespace simvisa
