// One of the two TCP connections of a HiSLIP session (the synchronous or the asynchronous
// channel): whole messages out, each in one sendmsg (header and payload together, so that
// with TCP_NODELAY a message is one segment where it fits), and messages in, the header
// first and then the payload in pieces the caller chooses, each wait bounded by a deadline.
//
// A header may arrive in parts across calls (a time-out keeps what came); a payload is read
// as the caller asks, so a long one is never held in memory here. Once the stream lost its
// place (a header that is not HiSLIP, a payload above the limit, a send cut off mid-message)
// the channel is broken and every later call gives VI_ERROR_CONN_LOST.
//
// Failures: the deadline passing gives VI_ERROR_TMO; the peer closing or resetting
// VI_ERROR_CONN_LOST; a header that is not "HS" or too long VI_ERROR_IO; a cancelled wait
// VI_ERROR_ABORT; another failing system call VI_ERROR_SYSTEM_ERROR.
//
// Thread-safety: one thread at a time, except that the cancel descriptor and flag it is
// given may be signalled from any thread. Owns its socket, not the cancel descriptor.
#pragma once
#include <sys/socket.h>
#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "protocol/HislipMessage.h"
#include "simvisa/SimVisaExports.h"
#include "simvisa/StreamChannel.h"

namespace simvisa {

// The sendmsg() every HiSLIP channel writes with; tests put in one that counts the calls.
// Null restores sendmsg. Not thread-safe: set it before sessions are opened.
using SendMessageFunction = ssize_t (*)(int fd, const msghdr* message, int flags);
void SetHislipSendForTesting(SendMessageFunction send);

class HislipChannel {
 public:
  // fd: a connected stream socket, taken over. wakeFd (may be -1) and cancelled are the
  // session's: a write to wakeFd with cancelled set ends every wait.
  HislipChannel(int fd, int wakeFd, const std::atomic<bool>* cancelled);
  ~HislipChannel();
  HislipChannel(const HislipChannel&) = delete;
  HislipChannel& operator=(const HislipChannel&) = delete;

  // Sends one message; a failure after part of it left breaks the stream.
  ViStatus Send(zu::hislip::MessageType type, uint8_t control, uint32_t parameter, const void* payload,
                size_t payloadLength, const Deadline& deadline);
  // The next header, its payload at most maxPayload bytes. Call only when the previous
  // message's payload was read or skipped whole.
  ViStatus ReceiveHeader(uint64_t maxPayload, const Deadline& deadline, zu::hislip::Header* header);
  // At least one and at most size bytes of the current payload into into; *got of them.
  ViStatus ReceiveSome(uint8_t* into, size_t size, const Deadline& deadline, size_t* got);
  // Exactly size bytes.
  ViStatus ReceiveExact(uint8_t* into, size_t size, const Deadline& deadline);
  // Reads and drops size bytes.
  ViStatus Skip(uint64_t size, const Deadline& deadline);

  bool broken() const { return broken_; }
  // Marks the stream as out of step (the caller found a message it cannot follow).
  void Break() { broken_ = true; }

 private:
  ViStatus WaitFor(short events, const Deadline& deadline);
  ViStatus Fail(ViStatus status);

  int fd_;
  int wakeFd_;
  const std::atomic<bool>* cancelled_;
  bool broken_ = false;
  uint8_t header_[zu::hislip::kHeaderBytes] = {};
  size_t headerGot_ = 0;  // bytes of a header that came before a time-out
};

}  // namespace simvisa
