// A TCPIP INSTR session over HiSLIP (HislipSession.h). viWrite sends Data messages of at
// most the server's maximum, the last one DataEnd when VI_ATTR_SEND_END_EN, each with the
// next message id (0xffffff00, then +2) and, on the first one after a whole answer was read,
// the RMT-delivered flag. viRead takes Data and DataEnd messages and ends at DataEnd's last
// byte (END, unless VI_ATTR_SUPPRESS_END_EN), the term char when VI_ATTR_TERMCHAR_EN, or the
// count; bytes past the count stay in the socket (or, after a term char, here) for the next
// read. viClear is AsyncDeviceClear, then DeviceClearComplete on the synchronous channel
// with the feature bits, whose DeviceClearAcknowledge ends it; what the server sent before
// is dropped and message ids start again. viReadSTB is AsyncStatusQuery. LockDevice and
// UnlockDevice are the async lock (AsyncLock request, exclusive or shared, and release).
//
// Each call ends within VI_ATTR_TMO_VALUE (a lock within its own time-out) plus
// kHislipMarginMs for the network; time running out gives VI_ERROR_TMO, a closed connection
// VI_ERROR_CONN_LOST, an Error or FatalError of the server VI_ERROR_IO, a message that is not
// the protocol VI_ERROR_IO (and the session is then lost).
//
// Thread-safety and failures otherwise: as SessionBackend and MessageBackend.
#pragma once
#include <memory>
#include <vector>

#include "simvisa/HislipSession.h"
#include "simvisa/MessageBackend.h"
#include "simvisa/SessionBackend.h"

namespace simvisa {

// Added to a lock's time-out for the network and the server.
constexpr uint32_t kHislipMarginMs = 1000;

class HislipBackend : public SessionBackend, public MessageBackend {
 public:
  explicit HislipBackend(std::unique_ptr<HislipSession> session) : session_(std::move(session)) {}

  // No attribute of a HiSLIP session reaches the device: the session keeps them all.
  ViStatus Set(ViAttr attr, int64_t value, std::map<ViAttr, AttrValue>* values) override;
  MessageBackend* Messages() override { return this; }

  ViStatus Write(const uint8_t* data, size_t count, const TransferSettings& settings, size_t* written) override;
  ViStatus Read(uint8_t* buffer, size_t count, const TransferSettings& settings, size_t* got) override;
  ViStatus Clear(const TransferSettings& settings) override;
  ViStatus ReadStb(const TransferSettings& settings, uint16_t* status) override;
  ViStatus Flush(uint16_t mask, const TransferSettings& settings) override;
  // The async lock: exclusive, or shared under shared_key; VI_ERROR_TMO when the server did
  // not grant it within timeout_ms.
  ViStatus LockDevice(bool exclusive, const char* shared_key, uint32_t timeout_ms) override;
  // Releases the lock this session holds; VI_ERROR_SESN_NLOCKED when it holds none.
  ViStatus UnlockDevice() override;
  void Cancel() override { session_->Cancel(); }

  HislipSession& session() { return *session_; }

 private:
  // Receives headers on the synchronous channel until a Data or DataEnd begins.
  ViStatus NextDataMessage(const Deadline& deadline);
  // Moves at most room bytes of the current message into into: kept bytes first.
  ViStatus TakeData(uint8_t* into, size_t room, const Deadline& deadline, size_t* taken);
  // Reads and drops what is left of the current message.
  ViStatus DropCurrentMessage(const Deadline& deadline);
  ViStatus AwaitClearAcknowledge(const Deadline& deadline);
  uint32_t LastMessageId() const { return messageId_ - 2; }

  std::unique_ptr<HislipSession> session_;
  uint32_t messageId_ = zu::hislip::kFirstMessageId;  // of the next Data or DataEnd
  bool rmtDelivered_ = false;  // a whole answer was read since the last message went out
  bool inMessage_ = false;     // a Data or DataEnd is being read
  bool messageEnds_ = false;   // ... and it is a DataEnd
  uint64_t payloadLeft_ = 0;   // bytes of it still in the socket
  std::vector<uint8_t> kept_;  // bytes of it received past a term char, before payloadLeft_
  size_t keptOffset_ = 0;
};

}  // namespace simvisa
