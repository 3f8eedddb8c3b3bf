// A HiSLIP session of the stand-in library's client: the synchronous channel, opened with
// Initialize (protocol version 1.0, vendor "ZU", the sub-address), and the asynchronous one,
// opened with AsyncInitialize and the session id the server gave; then the two sides tell
// each other the largest message they take (AsyncMaximumMessageSize). Open does all of it
// within its time-out. Both sockets have TCP_NODELAY, and every message leaves in one
// sendmsg (HislipChannel).
//
// Open's failures: a host that does not resolve or refuses, or a server that refuses the
// sub-address (FatalError during Initialize), gives VI_ERROR_RSRC_NFOUND; time running out
// VI_ERROR_TMO; answers that are not the protocol VI_ERROR_IO. TCP connections stay on
// loopback unless SIMVISA_NETWORK=any (TcpConnector.h).
//
// Thread-safety: one thread at a time, except Cancel (any thread, while the session exists).
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "simvisa/HislipAddress.h"
#include "simvisa/HislipChannel.h"

namespace simvisa {

// The largest message (header included) the client takes: it reads payloads into the
// caller's buffer as they come, so this bounds what a server may send, never an allocation.
constexpr uint64_t kHislipClientMaxMessage = uint64_t{1} << 24;
// The largest text of an Error or FatalError kept (the rest is skipped).
constexpr size_t kHislipMaxErrorText = 1024;

class HislipSession {
 public:
  static ViStatus Open(const HislipAddress& address, int timeoutMs, std::unique_ptr<HislipSession>* session);
  // A session on two connected sockets (taken over) without the opening exchange, for a peer
  // that plays the server from the first message on: the fuzz check.
  static std::unique_ptr<HislipSession> Adopt(int syncFd, int asyncFd, uint64_t serverMaxMessage);
  ~HislipSession();
  HislipSession(const HislipSession&) = delete;
  HislipSession& operator=(const HislipSession&) = delete;

  HislipChannel& sync() { return *sync_; }
  HislipChannel& async() { return *async_; }

  // Sends an asynchronous request and waits for the reply of type expected (service
  // requests met on the way are passed over). *reply gets its header; a payload of at most
  // maxReplyPayload bytes goes to *replyPayload. An Error or FatalError instead gives its
  // status (StatusOfServerError).
  ViStatus AsyncExchange(zu::hislip::MessageType type, uint8_t control, uint32_t parameter, const std::string& payload,
                         zu::hislip::MessageType expected, uint64_t maxReplyPayload, const Deadline& deadline,
                         zu::hislip::Header* reply, std::string* replyPayload);
  // Reads the payload of an Error or FatalError met on channel and gives the status it maps
  // to: VI_ERROR_IO for both; after a FatalError the session is broken (the server closes).
  ViStatus StatusOfServerError(HislipChannel& channel, const zu::hislip::Header& header, const Deadline& deadline);

  void Cancel();

  uint16_t sessionId() const { return sessionId_; }
  uint16_t serverVersion() const { return serverVersion_; }
  bool overlapped() const { return overlapped_; }
  // The largest message (header included) the server takes, more than a header.
  uint64_t serverMaxMessage() const { return serverMaxMessage_; }
  const std::string& peerAddress() const { return peerAddress_; }
  // The text of the last Error or FatalError the server sent.
  const std::string& lastServerError() const { return lastServerError_; }

 private:
  HislipSession();
  ViStatus Connect(const HislipAddress& address, const Deadline& deadline, std::unique_ptr<HislipChannel>* channel);
  ViStatus InitializeSync(const HislipAddress& address, const Deadline& deadline);
  ViStatus InitializeAsync(const Deadline& deadline);
  ViStatus ExchangeMaximumSize(const Deadline& deadline);

  int wakeFd_;  // eventfd that Cancel signals; -1 when none could be made
  std::atomic<bool> cancelled_{false};
  std::unique_ptr<HislipChannel> sync_;
  std::unique_ptr<HislipChannel> async_;
  uint16_t sessionId_ = 0;
  uint16_t serverVersion_ = 0;
  bool overlapped_ = false;
  uint64_t serverMaxMessage_ = 0;
  std::string peerAddress_;
  std::string lastServerError_;
};

}  // namespace simvisa
