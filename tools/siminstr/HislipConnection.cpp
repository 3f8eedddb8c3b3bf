/*
 * Turns a TCP byte stream into HiSLIP messages and back. Receive appends to in_, and NextMessage
 * cuts messages off its front until it returns kNone. Queue only stores a message; Flush has to be
 * called to write it.
 */
#include "tools/siminstr/HislipConnection.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

namespace siminstr {

bool HislipConnection::Receive() {
  char chunk[64 * 1024];
  for (;;) {
    // One chunk per call; what is left keeps the socket readable for the next poll round.
    const ssize_t got = ::recv(fd_.get(), chunk, sizeof chunk, 0);
    if (got > 0) {
      size_t used = 0;
      if (skipLeft_ > 0) {
        // With 100 bytes left to skip and 160 received, 100 are dropped and 60 go to in_.
        used = static_cast<size_t>(std::min<uint64_t>(skipLeft_, static_cast<uint64_t>(got)));
        skipLeft_ -= used;
      }
      in_.append(chunk + used, static_cast<size_t>(got) - used);
      return true;
    }
    if (got < 0 && errno == EINTR) continue;
    // Zero bytes means the peer closed, which returns false; an empty socket is no failure.
    return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
}

HislipConnection::Next HislipConnection::NextMessage(uint64_t maxPayload, HislipIncoming* message) {
  if (skipLeft_ > 0 || in_.size() < zu::hislip::kHeaderBytes) return Next::kNone;
  const auto* bytes = reinterpret_cast<const uint8_t*>(in_.data());
  switch (zu::hislip::DecodeHeader(bytes, maxPayload, &message->header)) {
    case zu::hislip::DecodeStatus::kBadPrologue: return Next::kNotHislip;
    case zu::hislip::DecodeStatus::kTooLong: {
      const uint64_t here = in_.size() - zu::hislip::kHeaderBytes;
      // If 300 of 1000 payload bytes are here, they go with the header and skipLeft_ becomes 700
      // for Receive to drop.
      const uint64_t dropNow = std::min(here, message->header.payloadLength);
      skipLeft_ = message->header.payloadLength - dropNow;
      in_.erase(0, zu::hislip::kHeaderBytes + static_cast<size_t>(dropNow));
      return Next::kTooLong;
    }
    case zu::hislip::DecodeStatus::kOk: break;
  }
  const size_t length = static_cast<size_t>(message->header.payloadLength);
  // Nothing is consumed yet, so the header is decoded again once more bytes arrive.
  if (in_.size() < zu::hislip::kHeaderBytes + length) return Next::kNone;
  message->payload.assign(in_, zu::hislip::kHeaderBytes, length);
  in_.erase(0, zu::hislip::kHeaderBytes + length);
  return Next::kMessage;
}

void HislipConnection::Queue(zu::hislip::MessageType type, uint8_t control, uint32_t parameter,
                             const std::string& payload) {
  out_.push_back(zu::hislip::EncodeMessage(type, control, parameter, payload.data(), payload.size()));
}

bool HislipConnection::Flush() {
  while (!out_.empty()) {
    const std::vector<uint8_t>& front = out_.front();
    const ssize_t sent = ::send(fd_.get(), front.data() + frontSent_, front.size() - frontSent_, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    // A full socket is not a failure: frontSent_ remembers where the next call resumes.
    if (sent < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
    frontSent_ += static_cast<size_t>(sent);
    if (frontSent_ == front.size()) {
      out_.pop_front();
      frontSent_ = 0;
    }
  }
  return true;
}

void HislipConnection::DropQueued() {
  // A message part way out stays: the peer is inside it.
  const size_t keep = frontSent_ > 0 ? 1 : 0;
  while (out_.size() > keep) out_.pop_back();
}

}  // namespace siminstr
