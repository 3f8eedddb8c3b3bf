// HiSLIP (the LAN protocol of IVI-6.1) message framing, shared by the stand-in library's
// client, the simulated instruments' server and discovery: the 16-byte header ("HS", message
// type, control code, message parameter, payload length, all numbers big-endian), the
// message type numbers, encoding, a bounded header decode, and the fields of the
// initialisation messages.
//
// Plain functions on bytes; no state, safe from any thread. Nothing here touches a socket.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zu::hislip {

constexpr size_t kHeaderBytes = 16;
constexpr uint16_t kDefaultPort = 4880;
// The message id of the first Data or DataEnd of a session (and after a device clear);
// each later message adds 2.
constexpr uint32_t kFirstMessageId = 0xffffff00u;
// Protocol version 1.0 as the parameter of Initialize carries it (major, minor).
constexpr uint16_t kProtocolVersion = 0x0100;
// The sub-address of an instrument's default (and here only) device.
constexpr const char* kDefaultSubAddress = "hislip0";

enum class MessageType : uint8_t {
  kInitialize = 0,
  kInitializeResponse = 1,
  kFatalError = 2,
  kError = 3,
  kAsyncLock = 4,
  kAsyncLockResponse = 5,
  kData = 6,
  kDataEnd = 7,
  kDeviceClearComplete = 8,
  kDeviceClearAcknowledge = 9,
  kAsyncRemoteLocalControl = 10,
  kAsyncRemoteLocalResponse = 11,
  kTrigger = 12,
  kInterrupted = 13,
  kAsyncInterrupted = 14,
  kAsyncMaximumMessageSize = 15,
  kAsyncMaximumMessageSizeResponse = 16,
  kAsyncInitialize = 17,
  kAsyncInitializeResponse = 18,
  kAsyncDeviceClear = 19,
  kAsyncServiceRequest = 20,
  kAsyncStatusQuery = 21,
  kAsyncStatusResponse = 22,
  kAsyncDeviceClearAcknowledge = 23,
  kAsyncLockInfo = 24,
  kAsyncLockInfoResponse = 25,
};
// The highest type number of protocol 1.0; a server answers a higher one with Error 1.
constexpr uint8_t kLastMessageType = 25;

// Control code bit of Data, DataEnd and AsyncStatusQuery: a whole answer reached the client
// since its last message (the "RMT delivered" of IEEE 488.2).
constexpr uint8_t kRmtDelivered = 0x01;
// Control codes of AsyncLock: request or release.
constexpr uint8_t kLockRelease = 0;
constexpr uint8_t kLockRequest = 1;
// Control codes of AsyncLockResponse.
enum class LockResult : uint8_t { kFailure = 0, kSuccess = 1, kSharedReleased = 2, kError = 3 };

// Error codes of FatalError (control code).
enum class FatalCode : uint8_t {
  kUnidentified = 0,
  kPoorlyFormedHeader = 1,
  kChannelsNotEstablished = 2,
  kInvalidInitialization = 3,
  kMaximumClients = 4,
};
// Error codes of Error (control code).
enum class ErrorCode : uint8_t {
  kUnidentified = 0,
  kUnrecognizedMessageType = 1,
  kUnrecognizedControlCode = 2,
  kUnrecognizedVendorMessage = 3,
  kMessageTooLarge = 4,
};

struct Header {
  uint8_t type = 0;  // MessageType, or a number this side does not know
  uint8_t control = 0;
  uint32_t parameter = 0;
  uint64_t payloadLength = 0;
};

// The 16 header bytes of header into out.
void EncodeHeader(const Header& header, uint8_t out[kHeaderBytes]);
// Header and payload in one buffer, so that a message leaves in one write.
std::vector<uint8_t> EncodeMessage(MessageType type, uint8_t control, uint32_t parameter, const void* payload = nullptr,
                                   size_t payloadLength = 0);
// The same into *out (replaced), reusing its storage.
void EncodeMessageInto(MessageType type, uint8_t control, uint32_t parameter, const void* payload,
                       size_t payloadLength, std::vector<uint8_t>* out);

enum class DecodeStatus {
  kOk,
  kBadPrologue,  // the first two bytes are not "HS": the stream is not HiSLIP (or lost its place)
  kTooLong,      // the payload length is above the maximum the caller takes
};
// Reads the header from the first kHeaderBytes of bytes. A payload longer than maxPayload is
// refused (kTooLong; *header still holds the fields, so the caller can say what came), never
// something to allocate for.
DecodeStatus DecodeHeader(const uint8_t* bytes, uint64_t maxPayload, Header* header);

// Initialize: parameter = client protocol version (high half) and vendor id (two letters,
// low half); payload = the sub-address.
uint32_t InitializeParameter(uint16_t version, const char vendor[2]);
// InitializeResponse: parameter = server protocol version (high half) and session id (low
// half); control code bit 0: the server works in overlapped mode.
uint32_t InitializeResponseParameter(uint16_t version, uint16_t sessionId);
inline uint16_t HighHalf(uint32_t parameter) { return static_cast<uint16_t>(parameter >> 16); }
inline uint16_t LowHalf(uint32_t parameter) { return static_cast<uint16_t>(parameter & 0xffffu); }

// The 8-byte payload of AsyncMaximumMessageSize and its response.
std::vector<uint8_t> EncodeSize(uint64_t size);
// false unless payload is exactly 8 bytes.
bool DecodeSize(const uint8_t* payload, size_t length, uint64_t* size);

// The next message id after id (wraps around).
inline uint32_t NextMessageId(uint32_t id) { return id + 2; }

// The message type's name for logs ("DataEnd"), or "type N" for one this side does not know.
std::string MessageTypeName(uint8_t type);

}  // namespace zu::hislip
