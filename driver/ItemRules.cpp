#include "driver/ItemRules.h"

#include <cstring>

#include "config/RsrcNameGrammar.h"
#include "driver/DriverText.h"

namespace zu::driver {

namespace {
bool IsAsciiLetterOrDigit(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}
}  // namespace

bool IsAllowedRsrcNameText(const std::string& name) {
  if (name.empty() || name.size() > 255) return false;
  for (char c : name) {
    if (!IsAsciiLetterOrDigit(c) && std::strchr("-_:.,[]", c) == nullptr) return false;
  }
  return true;
}

bool IsAllowedTcpipField(const std::string& text) {
  if (text.empty() || text.size() > 255) return false;
  for (char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || c == ' ' || c == ':' || c == '\'' || c == '"') return false;
  }
  return true;
}

bool IsAllowedServerName(const std::string& name) {
  if (name.size() <= 3 || name.size() > 255) return false;
  size_t labelLength = 0;
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (c == '.') {
      if (labelLength == 0 || name[i - 1] == '-') return false;
      labelLength = 0;
      continue;
    }
    if (!IsAsciiLetterOrDigit(c) && c != '-') return false;
    if (c == '-' && labelLength == 0) return false;
    if (++labelLength > 63) return false;
  }
  return labelLength != 0 && name.back() != '-';
}

bool SerialPortNumber(const std::string& name, uint16_t* port) {
  return ParseAsrlInstrName(ToUpperAscii(name).c_str(), port) != 0;
}

}  // namespace zu::driver
