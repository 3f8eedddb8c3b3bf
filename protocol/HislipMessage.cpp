#include "protocol/HislipMessage.h"

#include <cstring>

namespace zu::hislip {

namespace {

void PutBigEndian(uint64_t value, size_t bytes, uint8_t* out) {
  for (size_t i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(value >> (8 * (bytes - 1 - i)));
}

uint64_t GetBigEndian(const uint8_t* in, size_t bytes) {
  uint64_t value = 0;
  for (size_t i = 0; i < bytes; ++i) value = (value << 8) | in[i];
  return value;
}

const char* const kTypeNames[kLastMessageType + 1] = {
    "Initialize", "InitializeResponse", "FatalError", "Error", "AsyncLock", "AsyncLockResponse", "Data", "DataEnd",
    "DeviceClearComplete", "DeviceClearAcknowledge", "AsyncRemoteLocalControl", "AsyncRemoteLocalResponse",
    "Trigger", "Interrupted", "AsyncInterrupted", "AsyncMaximumMessageSize", "AsyncMaximumMessageSizeResponse",
    "AsyncInitialize", "AsyncInitializeResponse", "AsyncDeviceClear", "AsyncServiceRequest", "AsyncStatusQuery",
    "AsyncStatusResponse", "AsyncDeviceClearAcknowledge", "AsyncLockInfo", "AsyncLockInfoResponse",
};

}  // namespace

void EncodeHeader(const Header& header, uint8_t out[kHeaderBytes]) {
  out[0] = 'H';
  out[1] = 'S';
  out[2] = header.type;
  out[3] = header.control;
  PutBigEndian(header.parameter, 4, out + 4);
  PutBigEndian(header.payloadLength, 8, out + 8);
}

void EncodeMessageInto(MessageType type, uint8_t control, uint32_t parameter, const void* payload,
                       size_t payloadLength, std::vector<uint8_t>* out) {
  out->resize(kHeaderBytes + payloadLength);
  EncodeHeader(Header{static_cast<uint8_t>(type), control, parameter, payloadLength}, out->data());
  if (payloadLength != 0) std::memcpy(out->data() + kHeaderBytes, payload, payloadLength);
}

std::vector<uint8_t> EncodeMessage(MessageType type, uint8_t control, uint32_t parameter, const void* payload,
                                   size_t payloadLength) {
  std::vector<uint8_t> message;
  EncodeMessageInto(type, control, parameter, payload, payloadLength, &message);
  return message;
}

DecodeStatus DecodeHeader(const uint8_t* bytes, uint64_t maxPayload, Header* header) {
  if (bytes[0] != 'H' || bytes[1] != 'S') return DecodeStatus::kBadPrologue;
  header->type = bytes[2];
  header->control = bytes[3];
  header->parameter = static_cast<uint32_t>(GetBigEndian(bytes + 4, 4));
  header->payloadLength = GetBigEndian(bytes + 8, 8);
  return header->payloadLength > maxPayload ? DecodeStatus::kTooLong : DecodeStatus::kOk;
}

uint32_t InitializeParameter(uint16_t version, const char vendor[2]) {
  return (uint32_t{version} << 16) | (uint32_t{static_cast<uint8_t>(vendor[0])} << 8) |
         static_cast<uint8_t>(vendor[1]);
}

uint32_t InitializeResponseParameter(uint16_t version, uint16_t sessionId) {
  return (uint32_t{version} << 16) | sessionId;
}

std::vector<uint8_t> EncodeSize(uint64_t size) {
  std::vector<uint8_t> payload(8);
  PutBigEndian(size, 8, payload.data());
  return payload;
}

bool DecodeSize(const uint8_t* payload, size_t length, uint64_t* size) {
  if (length != 8) return false;
  *size = GetBigEndian(payload, 8);
  return true;
}

std::string MessageTypeName(uint8_t type) {
  if (type <= kLastMessageType) return kTypeNames[type];
  return "type " + std::to_string(type);
}

}  // namespace zu::hislip
