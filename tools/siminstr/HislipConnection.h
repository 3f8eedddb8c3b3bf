// One TCP connection of zu-siminstr's HiSLIP server, non-blocking: the bytes received cut
// into whole messages (a payload longer than the server takes is refused and skipped, never
// held), and the messages to send queued whole and written as the socket takes them.
//
// Thread-safety: one thread (the event loop's).
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "kit/UniqueFd.h"
#include "protocol/HislipMessage.h"

namespace siminstr {

struct HislipIncoming {
  zu::hislip::Header header;
  std::string payload;
};

class HislipConnection {
 public:
  enum class Next {
    kMessage,     // *message holds the next one
    kNone,        // no whole message yet
    kTooLong,     // *message holds the header of one whose payload is skipped
    kNotHislip,   // the bytes are not HiSLIP: the connection is to be closed
  };

  HislipConnection(int fd, std::string peer) : fd_(fd), peer_(std::move(peer)) {}

  // Reads what the socket has; false when the peer closed or the connection failed.
  bool Receive();
  Next NextMessage(uint64_t maxPayload, HislipIncoming* message);
  void Queue(zu::hislip::MessageType type, uint8_t control, uint32_t parameter, const std::string& payload = "");
  // Writes what the socket takes; false when the peer is gone.
  bool Flush();
  bool WantsToWrite() const { return !out_.empty(); }
  // Drops the queued messages not yet begun.
  void DropQueued();

  int fd() const { return fd_.get(); }
  const std::string& peer() const { return peer_; }

 private:
  kit::UniqueFd fd_;
  std::string peer_;
  std::string in_;
  uint64_t skipLeft_ = 0;  // payload bytes of a refused message still to drop
  std::deque<std::vector<uint8_t>> out_;
  size_t frontSent_ = 0;
};

}  // namespace siminstr
