// TcpConnection: a TCP client connection whose connect, writes and reads each end by a
// deadline (non-blocking socket and poll), for asking instruments who they are.
//
// Thread-safety: one owner. Failures: Connect, WriteAll and ReadSome return false and say
// why in problem() (discovery/DiscoveryError.h); the descriptor is closed with the object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "discovery/Deadline.h"
#include "kit/UniqueFd.h"

namespace zu::discovery {

class TcpConnection {
 public:
  TcpConnection() = default;
  TcpConnection(const TcpConnection&) = delete;
  TcpConnection& operator=(const TcpConnection&) = delete;

  // `address` is a numeric IPv4 or IPv6 address.
  bool Connect(const std::string& address, uint16_t port, const Deadline& deadline);
  bool WriteAll(const void* data, size_t size, const Deadline& deadline);
  // Reads what is there (at least one byte); false on end of stream, error or deadline.
  bool ReadSome(std::string& into, size_t most, const Deadline& deadline);
  // Reads exactly `size` bytes.
  bool ReadExactly(std::string& into, size_t size, const Deadline& deadline);

  const std::string& problem() const { return problem_; }

 private:
  bool Wait(short events, const Deadline& deadline, const char* what);
  bool Fail(const std::string& why);

  kit::UniqueFd fd_;
  std::string problem_;
};

}  // namespace zu::discovery
