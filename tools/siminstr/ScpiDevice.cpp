#include "tools/siminstr/ScpiDevice.h"

#include <cctype>
#include <cstdio>

namespace siminstr {

namespace {

constexpr size_t kErrorQueueLength = 10;
constexpr uint8_t kCommandErrorBit = 0x20;
constexpr uint8_t kEventSummaryBit = 0x20;
constexpr uint8_t kMessageAvailableBit = 0x10;

// The instrument's own trimming and letter case, not the system's (rules/): it plays a device
// made elsewhere, so a fault in the rules must not hide in the instrument they are tested with.
std::string Trimmed(const std::string& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  return text.substr(begin, end - begin);
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

bool IsErrorQuery(const std::string& upper) {
  std::string header = upper;
  if (!header.empty() && header[0] == ':') header.erase(0, 1);
  for (const char* form : {"SYST:ERR?", "SYSTEM:ERROR?", "SYST:ERR:NEXT?", "SYSTEM:ERROR:NEXT?"}) {
    if (header == form) return true;
  }
  return false;
}

}  // namespace

std::string Printable(const std::string& text) {
  std::string out;
  for (unsigned char c : text.substr(0, 200)) {
    if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\\') out += "\\\\";
    else if (c < 0x20 || c >= 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  if (text.size() > 200) out += "...";
  return out;
}

void ScpiDevice::PushError(const std::string& error) {
  eventStatus_ |= kCommandErrorBit;
  if (errors_.size() + 1 < kErrorQueueLength) {
    errors_.push_back(error);
  } else if (errors_.size() + 1 == kErrorQueueLength) {
    errors_.push_back("-350,\"Queue overflow\"");
  }
}

uint8_t ScpiDevice::StatusByte(bool messageAvailable) const {
  return static_cast<uint8_t>((eventStatus_ != 0 ? kEventSummaryBit : 0) |
                              (messageAvailable ? kMessageAvailableBit : 0));
}

std::optional<std::string> ScpiDevice::Handle(const std::string& message, std::string* note) {
  const std::string query = Trimmed(message);
  const std::string upper = Upper(query);
  for (const Dialogue& dialogue : instrument_.dialogues) {
    if (Upper(Trimmed(dialogue.query)) == upper) {
      *note = "dialogue";
      return dialogue.response;
    }
  }
  *note = "common command";
  if (upper == "*IDN?") return instrument_.idn;
  if (upper == "*OPC?") return std::string("1");
  if (upper == "*RST") return std::nullopt;
  if (upper == "*CLS") {
    errors_.clear();
    eventStatus_ = 0;
    return std::nullopt;
  }
  if (upper == "*ESR?") {
    const uint8_t value = eventStatus_;
    eventStatus_ = 0;
    return std::to_string(value);
  }
  if (upper == "*STB?") return std::to_string(StatusByte(false));
  if (IsErrorQuery(upper)) {
    if (errors_.empty()) return std::string("0,\"No error\"");
    std::string error = errors_.front();
    errors_.pop_front();
    return error;
  }
  PushError("-113,\"Undefined header\"");
  *note = "unknown: -113,\"Undefined header\"";
  if (instrument_.error && !query.empty() && query.back() == '?') return instrument_.error;
  return std::nullopt;
}

}  // namespace siminstr
