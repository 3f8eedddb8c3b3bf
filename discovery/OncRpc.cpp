/*
 * Builds RPC calls and takes replies apart purely in memory, without any input or output. On the
 * way out, RpcCall puts the header in front of encoded arguments, and RecordOf adds the mark a
 * stream transport needs. On the way back, ParseReply reads the header through an XdrReader and
 * passes on what remains as results, which ParseGetPortReply reduces to a port. The reader only
 * moves forward, so fields must be read in their order on the wire.
 */
#include "discovery/OncRpc.h"

namespace zu::discovery {

namespace {

const char* AcceptStatusText(uint32_t status) {
  switch (status) {
    case kAcceptProgramUnavailable: return "program unavailable";
    case kAcceptProgramMismatch: return "program version mismatch";
    case kAcceptProcedureUnavailable: return "procedure unavailable";
    case kAcceptGarbageArguments: return "garbage arguments";
    case kAcceptSystemError: return "system error";
    default: return "unknown acceptance status";
  }
}

}  // namespace

XdrWriter& XdrWriter::U32(uint32_t value) {
  // Most significant byte first, whatever the host's order: 0x0607AF becomes 00 06 07 AF.
  for (int shift = 24; shift >= 0; shift -= 8) bytes_.push_back(static_cast<uint8_t>(value >> shift));
  return *this;
}

// The length written is the one without padding: "*IDN?\n" gives the word 6, six bytes and two
// zeros, 12 bytes in all. Padding goes by the size of the whole buffer, which works because each
// earlier item also ended on a multiple of 4.
XdrWriter& XdrWriter::Opaque(const std::string& data) {
  U32(static_cast<uint32_t>(data.size()));
  bytes_.insert(bytes_.end(), data.begin(), data.end());
  while (bytes_.size() % 4 != 0) bytes_.push_back(0);
  return *this;
}

std::optional<uint32_t> XdrReader::U32() {
  // A failed read leaves the offset where it was.
  if (left() < 4) return std::nullopt;
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value = (value << 8) | data_[offset_ + i];
  offset_ += 4;
  return value;
}

std::optional<std::string> XdrReader::Opaque(size_t limit) {
  const std::optional<uint32_t> length = U32();
  // The length comes from the peer, so it is held against the limit before anything is sized by
  // it.
  if (!length || *length > limit) return std::nullopt;
  // Rounds up to a multiple of 4, so 5 bytes take up 8; the padding is skipped but not returned.
  const size_t padded = (static_cast<size_t>(*length) + 3) & ~size_t{3};
  if (left() < padded) return std::nullopt;
  std::string data(reinterpret_cast<const char*>(data_ + offset_), *length);
  offset_ += padded;
  return data;
}

Bytes RecordOf(const Bytes& message) {
  XdrWriter record;
  // The length shares its word with the flag, so a message must stay below 2^31 bytes. The 56-byte
  // GETPORT call gets the mark 0x80000038.
  record.U32(kLastFragment | static_cast<uint32_t>(message.size()));
  Bytes bytes = record.bytes();
  bytes.insert(bytes.end(), message.begin(), message.end());
  return bytes;
}

RecordMark ParseRecordMark(const uint8_t* mark) {
  // The caller must supply all four bytes; the read then cannot come back empty, which is why it
  // is dereferenced unchecked.
  const uint32_t word = *XdrReader(mark, kRecordMarkBytes).U32();
  return RecordMark{(word & kLastFragment) != 0, word & ~kLastFragment};
}

Bytes RpcCall(uint32_t xid, RpcProgram program, uint32_t procedure, const Bytes& arguments) {
  XdrWriter call;
  call.U32(xid).U32(kRpcCall).U32(kRpcVersion).U32(program.program).U32(program.version).U32(procedure);
  call.U32(kAuthNone).U32(0);  // credentials, empty
  call.U32(kAuthNone).U32(0);  // verifier, empty
  Bytes message = call.bytes();
  message.insert(message.end(), arguments.begin(), arguments.end());
  return message;
}

Bytes GetPortOfVxi11Core() {
  XdrWriter arguments;
  // The last word is the mapping's port, which a GETPORT query does not use.
  arguments.U32(kVxi11Core.program).U32(kVxi11Core.version).U32(kProtocolTcp).U32(0);
  return arguments.bytes();
}

RpcReply ParseReply(const uint8_t* message, size_t size, uint32_t xid) {
  RpcReply reply;
  XdrReader in(message, size);
  const std::optional<uint32_t> gotXid = in.U32();
  const std::optional<uint32_t> type = in.U32();
  if (!gotXid || !type) {
    reply.problem = "too short for an RPC reply (" + std::to_string(size) + " bytes)";
    return reply;
  }
  if (*type != kRpcReply) {
    reply.problem = "not an RPC reply (message type " + std::to_string(*type) + ")";
    return reply;
  }
  if (*gotXid != xid) {
    reply.problem = "a reply to another call (transaction id " + std::to_string(*gotXid) + ")";
    return reply;
  }
  const std::optional<uint32_t> replyStatus = in.U32();
  if (!replyStatus) {
    reply.problem = "RPC reply cut short";
    return reply;
  }
  if (*replyStatus != kMsgAccepted) {
    reply.problem = *replyStatus == kMsgDenied ? "call denied" : "unknown RPC reply status " + std::to_string(*replyStatus);
    return reply;
  }
  // All three are read before any is checked. After a bad verifier the status may come from the
  // wrong place, but the joint test below rejects the reply before it is used.
  const std::optional<uint32_t> verifierFlavor = in.U32();
  const std::optional<std::string> verifier = in.Opaque(kAuthMaxBytes);
  const std::optional<uint32_t> acceptStatus = in.U32();
  if (!verifierFlavor || !verifier || !acceptStatus) {
    reply.problem = "RPC reply cut short";
    return reply;
  }
  if (*acceptStatus != kAcceptSuccess) {
    reply.problem = AcceptStatusText(*acceptStatus);
    return reply;
  }
  reply.accepted = true;
  // Results start where the reader stopped: with an empty verifier the header takes 24 bytes, so a
  // 28-byte reply leaves 4.
  reply.results.assign(message + (size - in.left()), message + size);
  return reply;
}

std::optional<uint16_t> ParseGetPortReply(const uint8_t* message, size_t size, uint32_t xid,
                                          std::string& problem) {
  const RpcReply reply = ParseReply(message, size, xid);
  if (!reply.accepted) {
    problem = reply.problem;
    return std::nullopt;
  }
  XdrReader results(reply.results.data(), reply.results.size());
  const std::optional<uint32_t> port = results.U32();
  if (!port || results.left() != 0) {
    problem = "a GETPORT reply holds one port, this one " + std::to_string(reply.results.size()) + " bytes";
    return std::nullopt;
  }
  // Checked before narrowing to 16 bits, where 65647 would turn into port 111.
  if (*port == 0 || *port > 65535) {
    problem = *port == 0 ? "no VXI-11 core channel registered (port 0)" : "port " + std::to_string(*port) + " out of range";
    return std::nullopt;
  }
  return static_cast<uint16_t>(*port);
}

}  // namespace zu::discovery
