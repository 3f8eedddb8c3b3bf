// OncRpc: the few pieces of ONC RPC (RFC 5531) and XDR (RFC 4506) that discovery speaks:
// building a call with null credentials, record marking for calls over TCP, and checking a
// reply against the call it answers. The protocol's words are here once for all of discovery.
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

// RFC 5531's words: message types, the version spoken, reply and acceptance statuses.
constexpr uint32_t kRpcCall = 0;
constexpr uint32_t kRpcReply = 1;
constexpr uint32_t kRpcVersion = 2;
constexpr uint32_t kAuthNone = 0;
constexpr uint32_t kMsgAccepted = 0;
constexpr uint32_t kMsgDenied = 1;
constexpr uint32_t kAcceptSuccess = 0;
constexpr uint32_t kAcceptProgramUnavailable = 1;
constexpr uint32_t kAcceptProgramMismatch = 2;
constexpr uint32_t kAcceptProcedureUnavailable = 3;
constexpr uint32_t kAcceptGarbageArguments = 4;
constexpr uint32_t kAcceptSystemError = 5;
constexpr uint32_t kAuthMaxBytes = 400;  // an opaque_auth body has at most 400 bytes

// Record marking over TCP: each fragment starts with a 4-byte word, its length with the top
// bit set on the last fragment of a record.
constexpr uint32_t kLastFragment = 0x80000000u;
constexpr size_t kRecordMarkBytes = 4;

// `message` as one record of one fragment: mark and message in one buffer, so that a call
// goes out in one write (a peer that reads the mark alone must not wait for a second segment).
Bytes RecordOf(const Bytes& message);

struct RecordMark {
  bool last = false;  // the last fragment of its record
  size_t length = 0;  // bytes of the fragment after the mark
};

// The mark in the kRecordMarkBytes at `mark`.
RecordMark ParseRecordMark(const uint8_t* mark);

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
