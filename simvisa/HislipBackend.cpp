#include "simvisa/HislipBackend.h"

#include <algorithm>
#include <cstring>

#include "simvisa/LockStatus.h"
#include "simvisa/VisaConstants.h"

namespace simvisa {

namespace {

using zu::hislip::Header;
using zu::hislip::MessageType;

// The largest Data message this side sends, whatever the server takes: a write of many
// megabytes still goes out in pieces the server can start on.
constexpr uint64_t kMostSentPayload = uint64_t{1} << 20;
// Messages passed over while waiting for the one a call needs (an Interrupted, the answers
// a device clear drops), at most.
constexpr int kMostPassedOver = 1024;
constexpr uint16_t kAllFlushBits = kReadBuf | kWriteBuf | kReadBufDiscard | kWriteBufDiscard | kIoInBuf |
                                   kIoOutBuf | kIoInBufDiscard | kIoOutBufDiscard;
constexpr uint16_t kReadFlushBits = kReadBuf | kReadBufDiscard | kIoInBuf | kIoInBufDiscard;

bool Is(const Header& header, MessageType type) { return header.type == static_cast<uint8_t>(type); }

uint32_t WithMargin(uint32_t timeoutMs) {
  if (timeoutMs >= kTimeoutInfinite - kHislipMarginMs) return kTimeoutInfinite;
  return timeoutMs + kHislipMarginMs;
}

}  // namespace

ViStatus HislipBackend::Set(ViAttr, int64_t, std::map<ViAttr, AttrValue>*) { return kErrorNsupAttr; }

ViStatus HislipBackend::Write(const uint8_t* data, size_t count, const TransferSettings& settings, size_t* written) {
  *written = 0;
  const Deadline deadline(settings.timeoutMs);
  const uint64_t serverMost = session_->serverMaxMessage() - zu::hislip::kHeaderBytes;
  const size_t most = static_cast<size_t>(std::min(serverMost, kMostSentPayload));
  size_t offset = 0;
  do {
    const size_t piece = std::min(count - offset, most);
    const bool last = offset + piece == count;
    const MessageType type = last && settings.sendEnd ? MessageType::kDataEnd : MessageType::kData;
    const uint8_t control = rmtDelivered_ ? zu::hislip::kRmtDelivered : 0;
    const ViStatus status = session_->sync().Send(type, control, messageId_, data + offset, piece, deadline);
    if (status != kSuccess) return status;
    rmtDelivered_ = false;
    messageId_ = zu::hislip::NextMessageId(messageId_);
    offset += piece;
    *written = offset;
  } while (offset < count);
  return kSuccess;
}

ViStatus HislipBackend::NextDataMessage(const Deadline& deadline) {
  HislipChannel& sync = session_->sync();
  for (int passed = 0; passed < kMostPassedOver; ++passed) {
    Header header;
    ViStatus status = sync.ReceiveHeader(kHislipClientMaxMessage - zu::hislip::kHeaderBytes, deadline, &header);
    if (status != kSuccess) return status;
    if (Is(header, MessageType::kData) || Is(header, MessageType::kDataEnd)) {
      inMessage_ = true;
      messageEnds_ = Is(header, MessageType::kDataEnd);
      payloadLeft_ = header.payloadLength;
      return kSuccess;
    }
    if (Is(header, MessageType::kError) || Is(header, MessageType::kFatalError)) {
      return session_->StatusOfServerError(sync, header, deadline);
    }
    if (!Is(header, MessageType::kInterrupted)) break;
    status = sync.Skip(header.payloadLength, deadline);
    if (status != kSuccess) return status;
  }
  sync.Break();
  return kErrorIo;
}

ViStatus HislipBackend::TakeData(uint8_t* into, size_t room, const Deadline& deadline, size_t* taken) {
  *taken = 0;
  if (keptOffset_ < kept_.size()) {
    *taken = std::min(room, kept_.size() - keptOffset_);
    std::memcpy(into, kept_.data() + keptOffset_, *taken);
    keptOffset_ += *taken;
    return kSuccess;
  }
  if (payloadLeft_ == 0) return kSuccess;
  const size_t want = static_cast<size_t>(std::min<uint64_t>(room, payloadLeft_));
  const ViStatus status = session_->sync().ReceiveSome(into, want, deadline, taken);
  payloadLeft_ -= *taken;
  return status;
}

ViStatus HislipBackend::Read(uint8_t* buffer, size_t count, const TransferSettings& settings, size_t* got) {
  *got = 0;
  if (count == 0) return kSuccessMaxCount;
  const Deadline deadline(settings.timeoutMs);
  for (bool first = true;; first = false) {
    // A server that sends empty messages without end still meets the time-out.
    if (!first && deadline.RemainingMs() == 0) return kErrorTimeout;
    if (!inMessage_) {
      const ViStatus status = NextDataMessage(deadline);
      if (status != kSuccess) return status;
    }
    const size_t from = *got;
    size_t taken = 0;
    const ViStatus status = TakeData(buffer + from, count - from, deadline, &taken);
    *got += taken;
    if (status != kSuccess) return status;
    bool termChar = false;
    if (settings.termCharEnabled && taken > 0) {
      const void* at = std::memchr(buffer + from, settings.termChar, taken);
      if (at != nullptr) {
        // Bytes past the term char go back in front of what is kept of the message.
        const size_t end = static_cast<size_t>(static_cast<const uint8_t*>(at) - buffer) + 1;
        kept_.erase(kept_.begin(), kept_.begin() + static_cast<std::ptrdiff_t>(keptOffset_));
        kept_.insert(kept_.begin(), buffer + end, buffer + *got);
        keptOffset_ = 0;
        *got = end;
        termChar = true;
      }
    }
    if (keptOffset_ == kept_.size() && payloadLeft_ == 0) {
      inMessage_ = false;
      kept_.clear();
      keptOffset_ = 0;
      if (messageEnds_) {
        rmtDelivered_ = true;
        if (!settings.suppressEnd) return kSuccess;
      }
    }
    if (termChar) return kSuccessTermChar;
    if (*got == count) return kSuccessMaxCount;
  }
}

ViStatus HislipBackend::DropCurrentMessage(const Deadline& deadline) {
  kept_.clear();
  keptOffset_ = 0;
  const ViStatus status = session_->sync().Skip(payloadLeft_, deadline);
  if (status != kSuccess) return status;
  payloadLeft_ = 0;
  inMessage_ = false;
  return kSuccess;
}

ViStatus HislipBackend::AwaitClearAcknowledge(const Deadline& deadline) {
  HislipChannel& sync = session_->sync();
  for (int passed = 0; passed < kMostPassedOver; ++passed) {
    Header header;
    ViStatus status = sync.ReceiveHeader(kHislipClientMaxMessage - zu::hislip::kHeaderBytes, deadline, &header);
    if (status != kSuccess) return status;
    if (Is(header, MessageType::kError) || Is(header, MessageType::kFatalError)) {
      return session_->StatusOfServerError(sync, header, deadline);
    }
    const bool acknowledged = Is(header, MessageType::kDeviceClearAcknowledge);
    if (!acknowledged && !Is(header, MessageType::kData) && !Is(header, MessageType::kDataEnd) &&
        !Is(header, MessageType::kInterrupted)) {
      break;
    }
    // Answers sent before the clear are dropped.
    status = sync.Skip(header.payloadLength, deadline);
    if (status != kSuccess) return status;
    if (acknowledged) {
      messageId_ = zu::hislip::kFirstMessageId;
      rmtDelivered_ = false;
      return kSuccess;
    }
  }
  sync.Break();
  return kErrorIo;
}

ViStatus HislipBackend::Clear(const TransferSettings& settings) {
  const Deadline deadline(settings.timeoutMs);
  Header acknowledge;
  std::string payload;
  ViStatus status = session_->AsyncExchange(MessageType::kAsyncDeviceClear, 0, 0, std::string(),
                                            MessageType::kAsyncDeviceClearAcknowledge, 0, deadline, &acknowledge,
                                            &payload);
  if (status != kSuccess) return status;
  if (inMessage_) {
    status = DropCurrentMessage(deadline);
    if (status != kSuccess) return status;
  }
  // The server's preferred features (overlapped or synchronized) are taken as they are:
  // this client reads answers in the order of its queries either way.
  status = session_->sync().Send(MessageType::kDeviceClearComplete, acknowledge.control, 0, nullptr, 0, deadline);
  if (status != kSuccess) return status;
  return AwaitClearAcknowledge(deadline);
}

ViStatus HislipBackend::ReadStb(const TransferSettings& settings, uint16_t* status) {
  *status = 0;
  const Deadline deadline(settings.timeoutMs);
  Header reply;
  std::string payload;
  const uint8_t control = rmtDelivered_ ? zu::hislip::kRmtDelivered : 0;
  const ViStatus result = session_->AsyncExchange(MessageType::kAsyncStatusQuery, control, LastMessageId(), std::string(),
                                                  MessageType::kAsyncStatusResponse, 0, deadline, &reply, &payload);
  if (result != kSuccess) return result;
  rmtDelivered_ = false;
  *status = reply.control;
  return kSuccess;
}

ViStatus HislipBackend::Flush(uint16_t mask, const TransferSettings& settings) {
  if (mask == 0 || (mask & ~kAllFlushBits) != 0) return kErrorInvMask;
  if ((mask & kReadFlushBits) != 0 && inMessage_) return DropCurrentMessage(Deadline(settings.timeoutMs));
  return kSuccess;
}

ViStatus HislipBackend::LockDevice(bool exclusive, const char* shared_key, uint32_t timeout_ms) {
  const std::string key = exclusive || shared_key == nullptr ? std::string() : std::string(shared_key);
  Header reply;
  std::string payload;
  const ViStatus status =
      session_->AsyncExchange(MessageType::kAsyncLock, zu::hislip::kLockRequest, timeout_ms, key,
                              MessageType::kAsyncLockResponse, 0, Deadline(WithMargin(timeout_ms)), &reply, &payload);
  if (status != kSuccess) return status;
  switch (static_cast<zu::hislip::LockResult>(reply.control)) {
    case zu::hislip::LockResult::kSuccess: return kSuccess;
    case zu::hislip::LockResult::kFailure: return kErrorTimeout;
    default: return kErrorIo;
  }
}

ViStatus HislipBackend::UnlockDevice() {
  Header reply;
  std::string payload;
  const ViStatus status =
      session_->AsyncExchange(MessageType::kAsyncLock, zu::hislip::kLockRelease, LastMessageId(), std::string(),
                              MessageType::kAsyncLockResponse, 0, Deadline(kHislipMarginMs * 2), &reply, &payload);
  if (status != kSuccess) return status;
  switch (static_cast<zu::hislip::LockResult>(reply.control)) {
    case zu::hislip::LockResult::kSuccess:
    case zu::hislip::LockResult::kSharedReleased: return kSuccess;
    default: return kErrorSesnNotLocked;
  }
}

}  // namespace simvisa
