#include "simvisa/SimulatedInstrument.h"

#include <utility>

#include "simvisa/ResourceName.h"

namespace simvisa {

namespace {
// Limits that keep a controller that never reads, or never ends a message, from growing
// the instrument without bound; what exceeds them is reported as SCPI instruments do.
constexpr size_t kMaxInput = 64 * 1024;
constexpr size_t kMaxAnswers = 64;
constexpr size_t kMaxErrors = 16;

std::string Trimmed(const std::string& text) {
  const char* blank = " \t\r\n";
  size_t first = text.find_first_not_of(blank);
  if (first == std::string::npos) return "";
  size_t last = text.find_last_not_of(blank);
  return text.substr(first, last - first + 1);
}

bool IsErrorQuery(const std::string& upper) {
  return upper == "SYST:ERR?" || upper == "SYSTEM:ERROR?" || upper == "SYST:ERR:NEXT?" ||
         upper == "SYSTEM:ERROR:NEXT?";
}
}  // namespace

SimulatedInstrument::SimulatedInstrument(std::vector<Dialogue> dialogues, std::string identity)
    : dialogues_(std::move(dialogues)), identity_(std::move(identity)) {}

void SimulatedInstrument::Receive(const uint8_t* data, size_t count, bool end) {
  for (size_t i = 0; i < count; ++i) {
    char c = static_cast<char>(data[i]);
    if (c == '\n') {
      if (!discarding_) Execute(input_);
      input_.clear();
      discarding_ = false;
    } else if (discarding_) {
      continue;
    } else if (input_.size() < kMaxInput) {
      input_.push_back(c);
    } else {
      // The message is dropped whole, to its end: a prefix of it could be another command.
      PushError(-223, "Too much data");
      input_.clear();
      discarding_ = true;
    }
  }
  if (end) {
    if (!discarding_ && !input_.empty()) Execute(input_);
    input_.clear();
    discarding_ = false;
  }
}

void SimulatedInstrument::Execute(const std::string& received) {
  std::string message = Trimmed(received);
  if (message.empty()) return;
  std::string upper = ToUpperAscii(message);
  auto answer = [this](const std::string& text) {
    if (output_.size() >= kMaxAnswers) {
      PushError(-350, "Queue overflow");
      return;
    }
    output_.push_back(text + "\n");
  };
  for (const Dialogue& d : dialogues_) {
    if (ToUpperAscii(Trimmed(d.query)) == upper) {
      if (d.answers) answer(d.response);
      return;
    }
  }
  if (upper == "*IDN?" && !identity_.empty()) {
    answer(identity_);
  } else if (IsErrorQuery(upper)) {
    if (errors_.empty()) {
      answer("0,\"No error\"");
    } else {
      answer(errors_.front());
      errors_.pop_front();
    }
  } else if (upper == "*CLS") {
    errors_.clear();
  } else {
    PushError(-113, "Undefined header");
  }
}

void SimulatedInstrument::PushError(int code, const char* text) {
  if (errors_.size() >= kMaxErrors) {
    errors_.back() = "-350,\"Queue overflow\"";
    return;
  }
  errors_.push_back(std::to_string(code) + ",\"" + text + "\"");
}

void SimulatedInstrument::Clear() {
  input_.clear();
  discarding_ = false;
  output_.clear();
}

uint16_t SimulatedInstrument::StatusByte() const {
  uint16_t stb = 0;
  if (!output_.empty()) stb |= 0x10;
  if (!errors_.empty()) stb |= 0x04;
  return stb;
}

}  // namespace simvisa
