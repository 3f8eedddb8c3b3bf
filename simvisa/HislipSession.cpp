/*
 * Builds a session from two TCP connections and runs the request and reply traffic of the
 * asynchronous one. Open takes its steps in a fixed order under one deadline: Initialize on the
 * first connection yields the session id that the second must present to join the same session,
 * and only then are message sizes exchanged. AsyncExchange carries both asynchronous set-up steps
 * and hands server errors to StatusOfServerError. Both channels share wakeFd_ and cancelled_, so
 * one Cancel ends the waits of either.
 */
#include "simvisa/HislipSession.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>

#include "simvisa/TcpConnector.h"
#include "simvisa/VisaConstants.h"

namespace simvisa {

namespace {

using zu::hislip::Header;
using zu::hislip::MessageType;

constexpr char kVendor[2] = {'Z', 'U'};
// The replies of the set-up carry at most a size or nothing; anything longer is no server.
constexpr uint64_t kMaxSetupPayload = 64;

bool Is(const Header& header, MessageType type) { return header.type == static_cast<uint8_t>(type); }

}  // namespace

// The descriptor is non-blocking so that the write in Cancel cannot hold up its caller. If eventfd
// fails, wakeFd_ is -1 and the channels poll their socket alone.
HislipSession::HislipSession() : wakeFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

HislipSession::~HislipSession() {
  // The channels close their sockets first; the wake descriptor is theirs to poll until then.
  sync_.reset();
  async_.reset();
  if (wakeFd_ >= 0) ::close(wakeFd_);
}

// The flag is set before the write, so a wait woken by the descriptor finds it set. Neither the
// flag nor the counter is reset, so the session stays cancelled: later calls that would have to
// wait give kErrorAbort.
void HislipSession::Cancel() {
  cancelled_ = true;
  if (wakeFd_ >= 0) {
    const uint64_t one = 1;
    // Fails only when the counter is full, and then a wake is pending anyway.
    const ssize_t n = ::write(wakeFd_, &one, sizeof one);
    (void)n;
  }
}

ViStatus HislipSession::Connect(const HislipAddress& address, const Deadline& deadline,
                                std::unique_ptr<HislipChannel>* channel) {
  TcpConnection connection;
  const ViStatus status = ConnectTcp(address.host, address.port, deadline.RemainingMs(), &connection);
  if (status != kSuccess) return status;
  // The channel takes over the socket before the option is set, so the descriptor is still closed
  // if setsockopt fails.
  channel->reset(new HislipChannel(connection.fd, wakeFd_, &cancelled_));
  // A message is never held back waiting for the acknowledgement of the one before.
  const int on = 1;
  if (::setsockopt(connection.fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0) return kErrorSystemError;
  peerAddress_ = connection.peerAddress;
  return kSuccess;
}

// The payload is read to its end, so after a plain Error the channel stands at the next header and
// stays usable. Of a 3000-byte text, 1024 bytes are kept and 1976 skipped. If reading fails, that
// status is returned and lastServerError_ keeps its former value.
ViStatus HislipSession::StatusOfServerError(HislipChannel& channel, const Header& header, const Deadline& deadline) {
  std::string text(static_cast<size_t>(std::min<uint64_t>(header.payloadLength, kHislipMaxErrorText)), '\0');
  ViStatus status = channel.ReceiveExact(reinterpret_cast<uint8_t*>(text.data()), text.size(), deadline);
  if (status == kSuccess) status = channel.Skip(header.payloadLength - text.size(), deadline);
  if (status != kSuccess) return status;
  lastServerError_ = text;
  if (Is(header, MessageType::kFatalError)) {
    // The server closes both channels after a fatal error.
    sync_->Break();
    // async_ is still null when the fatal error is the answer to Initialize.
    if (async_) async_->Break();
  }
  return kErrorIo;
}

ViStatus HislipSession::InitializeSync(const HislipAddress& address, const Deadline& deadline) {
  ViStatus status = sync_->Send(MessageType::kInitialize, 0, zu::hislip::InitializeParameter(zu::hislip::kProtocolVersion, kVendor),
                                address.subAddress.data(), address.subAddress.size(), deadline);
  if (status != kSuccess) return status;
  Header reply;
  status = sync_->ReceiveHeader(kHislipMaxErrorText * 4, deadline, &reply);
  if (status != kSuccess) return status;
  if (Is(reply, MessageType::kFatalError)) {
    // A sub-address the server does not have, or a server that takes no more clients.
    StatusOfServerError(*sync_, reply, deadline);
    // The result of reading the text is dropped: the refusal stands even if the text did not
    // arrive whole.
    return kErrorRsrcNotFound;
  }
  if (!Is(reply, MessageType::kInitializeResponse) || reply.payloadLength != 0) {
    sync_->Break();
    return kErrorIo;
  }
  // One 32-bit parameter holds both values: 0x01000007 gives version 0x0100 and session id 7.
  serverVersion_ = zu::hislip::HighHalf(reply.parameter);
  sessionId_ = zu::hislip::LowHalf(reply.parameter);
  overlapped_ = (reply.control & 1) != 0;
  return kSuccess;
}

ViStatus HislipSession::InitializeAsync(const Deadline& deadline) {
  Header reply;
  std::string payload;
  return AsyncExchange(MessageType::kAsyncInitialize, 0, sessionId_, std::string(), MessageType::kAsyncInitializeResponse,
                       0, deadline, &reply, &payload);
}

ViStatus HislipSession::ExchangeMaximumSize(const Deadline& deadline) {
  const std::vector<uint8_t> ours = zu::hislip::EncodeSize(kHislipClientMaxMessage);
  Header reply;
  std::string payload;
  const ViStatus status = AsyncExchange(MessageType::kAsyncMaximumMessageSize, 0, 0, std::string(ours.begin(), ours.end()),
                                        MessageType::kAsyncMaximumMessageSizeResponse, kMaxSetupPayload, deadline,
                                        &reply, &payload);
  if (status != kSuccess) return status;
  // A limit no larger than the header would leave no room for data; 4096, for example, leaves 4080
  // bytes of payload per message.
  if (!zu::hislip::DecodeSize(reinterpret_cast<const uint8_t*>(payload.data()), payload.size(), &serverMaxMessage_) ||
      serverMaxMessage_ <= zu::hislip::kHeaderBytes) {
    async_->Break();
    return kErrorIo;
  }
  return kSuccess;
}

ViStatus HislipSession::AsyncExchange(MessageType type, uint8_t control, uint32_t parameter, const std::string& payload,
                                      MessageType expected, uint64_t maxReplyPayload, const Deadline& deadline,
                                      Header* reply, std::string* replyPayload) {
  ViStatus status = async_->Send(type, control, parameter, payload.data(), payload.size(), deadline);
  if (status != kSuccess) return status;
  // Without this bound, a server sending nothing but service requests could hold the call until
  // the deadline, which may be infinite. After the 64th the channel is broken and the call gives
  // kErrorIo.
  for (int passed = 0; passed < 64; ++passed) {  // service requests passed over, at most
    // The limit given here leaves room for an error text of up to 4096 bytes even where the
    // expected reply must be empty; the reply's own limit is checked further down.
    status = async_->ReceiveHeader(std::max<uint64_t>(maxReplyPayload, kHislipMaxErrorText * 4), deadline, reply);
    if (status != kSuccess) return status;
    if (Is(*reply, MessageType::kError) || Is(*reply, MessageType::kFatalError)) {
      return StatusOfServerError(*async_, *reply, deadline);
    }
    if (Is(*reply, MessageType::kAsyncServiceRequest)) {
      status = async_->Skip(reply->payloadLength, deadline);
      if (status != kSuccess) return status;
      continue;
    }
    if (!Is(*reply, expected) || reply->payloadLength > maxReplyPayload) break;
    replyPayload->assign(static_cast<size_t>(reply->payloadLength), '\0');
    return async_->ReceiveExact(reinterpret_cast<uint8_t*>(replyPayload->data()), replyPayload->size(), deadline);
  }
  async_->Break();
  return kErrorIo;
}

// No Initialize takes place, so sessionId_ and serverVersion_ stay 0 and the caller supplies the
// size limit that the exchange would have set.
std::unique_ptr<HislipSession> HislipSession::Adopt(int syncFd, int asyncFd, uint64_t serverMaxMessage) {
  std::unique_ptr<HislipSession> s(new HislipSession());
  s->sync_.reset(new HislipChannel(syncFd, s->wakeFd_, &s->cancelled_));
  s->async_.reset(new HislipChannel(asyncFd, s->wakeFd_, &s->cancelled_));
  s->serverMaxMessage_ = serverMaxMessage;
  return s;
}

ViStatus HislipSession::Open(const HislipAddress& address, int timeoutMs, std::unique_ptr<HislipSession>* session) {
  const Deadline deadline(timeoutMs < 0 ? kTimeoutInfinite : static_cast<uint32_t>(timeoutMs));
  std::unique_ptr<HislipSession> s(new HislipSession());
  ViStatus status = s->Connect(address, deadline, &s->sync_);
  if (status == kSuccess) status = s->InitializeSync(address, deadline);
  if (status == kSuccess) status = s->Connect(address, deadline, &s->async_);
  if (status == kSuccess) status = s->InitializeAsync(deadline);
  if (status == kSuccess) status = s->ExchangeMaximumSize(deadline);
  // On failure s goes out of scope and closes whatever was opened, and *session is left as it was.
  if (status != kSuccess) return status;
  *session = std::move(s);
  return kSuccess;
}

}  // namespace simvisa
