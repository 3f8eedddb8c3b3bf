/*
 * Passes each message through a fixed chain in which the first taker wins: the dialogues, the
 * DeviceState, then, for instruments not from a device file, the common commands, and last
 * Unknown. Handle splits and joins around HandleOne, which runs that chain. The errors of
 * instruments not from a device file meet in errors_ and eventStatus_, which PushError fills and
 * *CLS, *ESR? and the error query empty; StatusByte only reads the latter.
 */
#include "tools/siminstr/ScpiDevice.h"

#include "tools/siminstr/ScpiText.h"

#include <cctype>
#include <cstdio>
#include <vector>

namespace siminstr {

namespace {

constexpr size_t kErrorQueueLength = 10;
constexpr uint8_t kCommandErrorBit = 0x20;
constexpr uint8_t kExecutionErrorBit = 0x10;
// The same 0x20 as kCommandErrorBit but in another register: this bit belongs to the status byte,
// that one to the event status register.
constexpr uint8_t kEventSummaryBit = 0x20;
constexpr uint8_t kMessageAvailableBit = 0x10;

bool IsErrorQuery(const std::string& upper) {
  std::string header = upper;
  if (!header.empty() && header[0] == ':') header.erase(0, 1);
  for (const char* form : {"SYST:ERR?", "SYSTEM:ERROR?", "SYST:ERR:NEXT?", "SYSTEM:ERROR:NEXT?"}) {
    if (header == form) return true;
  }
  return false;
}

// Keeps empty parts, so "a;;b" at ";" gives "a", "" and "b". The delimiter must not be empty, or
// begin would never advance; Handle checks that.
std::vector<std::string> Split(const std::string& text, const std::string& delimiter) {
  std::vector<std::string> parts;
  size_t begin = 0;
  for (size_t at = text.find(delimiter); at != std::string::npos; at = text.find(delimiter, begin)) {
    parts.push_back(text.substr(begin, at - begin));
    begin = at + delimiter.size();
  }
  parts.push_back(text.substr(begin));
  return parts;
}

}  // namespace

// 1000 bytes give the header "#41000": one digit for the length of the count, then the count
// itself, then the data.
std::string DefiniteLengthBlock(size_t bytes) {
  const std::string length = std::to_string(bytes);
  std::string block = "#" + std::to_string(length.size()) + length;
  block.reserve(block.size() + bytes);
  for (size_t i = 0; i < bytes; ++i) block.push_back(static_cast<char>(i & 0xFF));
  return block;
}

std::string Printable(const std::string& text) {
  std::string out;
  // The limit counts bytes of the request before escaping, so the text returned can be longer than
  // 200.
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

// Nine errors fit as they are and the tenth place takes the overflow entry. Further ones are
// dropped until a query frees a place, but the event bit is set each time.
void ScpiDevice::PushError(const std::string& error, uint8_t eventBit) {
  eventStatus_ |= eventBit;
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
  std::vector<std::string> parts{message};
  const std::string& delimiter = instrument_.model.delimiter;
  if (instrument_.deviceFile && !delimiter.empty()) parts = Split(message, delimiter);
  const std::string& ending = instrument_.termination.response;
  std::optional<std::string> answer;
  note->clear();
  for (const std::string& part : parts) {
    std::string partNote;
    const std::optional<std::string> one = HandleOne(part, &partNote);
    *note += (note->empty() ? "" : "; ") + partNote;
    if (!one) continue;
    // With the ending "\r\n", the answers A and B become "A\r\nB" here and gain "\r" after the
    // loop; the endpoint's newline then completes the last ending.
    answer = (answer ? *answer + ending : std::string()) + *one;
  }
  // The endpoint ends the answer with a newline, the last byte of every termination.
  if (answer) answer->append(ending, 0, ending.size() - 1);
  return answer;
}

std::optional<std::string> ScpiDevice::HandleOne(const std::string& message, std::string* note) {
  const std::string query = Trimmed(message);
  const std::string upper = Upper(query);
  for (const Dialogue& dialogue : instrument_.dialogues) {
    if (Upper(Trimmed(dialogue.query)) == upper) {
      *note = "dialogue";
      if (dialogue.blockBytes > 0) return DefiniteLengthBlock(dialogue.blockBytes);
      return dialogue.response;
    }
  }
  const DeviceState::Outcome outcome = state_.Handle(query);
  if (outcome.matched) {
    *note = outcome.note;
    return outcome.refusal == DeviceState::Outcome::kNone ? outcome.answer : Refused(outcome);
  }
  if (!instrument_.deviceFile) {
    // The outer optional says whether the command was known, the inner one whether it has an
    // answer, so *CLS is taken silently and does not fall through to Unknown.
    if (std::optional<std::optional<std::string>> common = CommonCommand(upper, note)) return *common;
  }
  return Unknown(query, note);
}

std::optional<std::optional<std::string>> ScpiDevice::CommonCommand(const std::string& upper, std::string* note) {
  *note = "common command";
  if (upper == "*IDN?") return std::optional<std::string>(instrument_.idn);
  if (upper == "*OPC?") return std::optional<std::string>("1");
  if (upper == "*RST") return std::optional<std::string>();
  if (upper == "*CLS") {
    errors_.clear();
    eventStatus_ = 0;
    state_.Clear();
    return std::optional<std::string>();
  }
  if (upper == "*ESR?") {
    // Reading clears the register, so the value is saved first, and a second *ESR? gives 0 unless
    // an error came in between.
    const uint8_t value = eventStatus_;
    eventStatus_ = 0;
    return std::optional<std::string>(std::to_string(value));
  }
  if (upper == "*STB?") return std::optional<std::string>(std::to_string(StatusByte(false)));
  if (IsErrorQuery(upper)) {
    if (errors_.empty()) return std::optional<std::string>("0,\"No error\"");
    std::string error = errors_.front();
    errors_.pop_front();
    return std::optional<std::string>(error);
  }
  return std::nullopt;
}

// pyvisa-sim's rule: a setter's own error answer replaces the device's error handling.
std::optional<std::string> ScpiDevice::Refused(const DeviceState::Outcome& outcome) {
  if (outcome.refusalAnswer) return outcome.refusalAnswer;
  state_.Record(DeviceError::kCommand);
  if (instrument_.deviceFile) return instrument_.model.error.commandError;
  PushError(outcome.refusal == DeviceState::Outcome::kWrongType ? "-104,\"Data type error\"" : "-222,\"Data out of range\"",
            kExecutionErrorBit);
  return std::nullopt;
}

std::optional<std::string> ScpiDevice::Unknown(const std::string& query, std::string* note) {
  state_.Record(DeviceError::kCommand);
  if (instrument_.deviceFile) {
    *note = "unknown: command error";
    return instrument_.model.error.commandError;
  }
  PushError("-113,\"Undefined header\"", kCommandErrorBit);
  *note = "unknown: -113,\"Undefined header\"";
  // The description's own error text goes before the model's. A message without a final ? gets no
  // answer, though its error is queued all the same.
  const std::optional<std::string>& answer = instrument_.error ? instrument_.error : instrument_.model.error.commandError;
  if (answer && !query.empty() && query.back() == '?') return answer;
  return std::nullopt;
}

}  // namespace siminstr
