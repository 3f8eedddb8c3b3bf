// OncRpc: the few pieces of ONC RPC (RFC 5531) and XDR (RFC 4506) that discovery speaks:
// building a call with null credentials, and checking a reply against the call it answers.
// A reply is judged strictly (transaction id, message type, acceptance, verifier, status),
// since a broadcast may bring back anything from anyone.
//
// Thread-safety: plain values. Failures: XdrReader and ParseReply never throw; they report
// what was wrong in text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zu::discovery {

using Bytes = std::vector<uint8_t>;

class XdrWriter {
 public:
  XdrWriter& U32(uint32_t value);
  XdrWriter& Opaque(const std::string& data);  // length, bytes, padding to 4
  const Bytes& bytes() const { return bytes_; }

 private:
  Bytes bytes_;
};

class XdrReader {
 public:
  XdrReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  std::optional<uint32_t> U32();
  // Variable-length opaque data of at most `limit` bytes.
  std::optional<std::string> Opaque(size_t limit);
  size_t left() const { return size_ - offset_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t offset_ = 0;
};

struct RpcProgram {
  uint32_t program;
  uint32_t version;
};

constexpr RpcProgram kPortmapper{100000, 2};
constexpr uint32_t kPortmapperGetPort = 3;
constexpr uint32_t kProtocolTcp = 6;
constexpr RpcProgram kVxi11Core{0x0607AF, 1};

// A call message: header with null credentials and verifier, then `arguments`.
Bytes RpcCall(uint32_t xid, RpcProgram program, uint32_t procedure, const Bytes& arguments);

// The arguments of the portmapper's GETPORT for the VXI-11 core channel over TCP.
Bytes GetPortOfVxi11Core();

struct RpcReply {
  bool accepted = false;   // an accepted reply with status SUCCESS
  std::string problem;     // why not, when not
  Bytes results;           // the procedure's results
};

// Checks `message` as the reply to call `xid`.
RpcReply ParseReply(const uint8_t* message, size_t size, uint32_t xid);

// The port a GETPORT reply gives: nothing (with the reason in `problem`) when the reply is
// no accepted reply to `xid`, carries no port or gives port 0 (program not registered).
std::optional<uint16_t> ParseGetPortReply(const uint8_t* message, size_t size, uint32_t xid,
                                          std::string& problem);

}  // namespace zu::discovery
