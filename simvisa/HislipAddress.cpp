#include "simvisa/HislipAddress.h"

#include <strings.h>

namespace simvisa {

namespace {

bool AllDigits(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

bool ParseHislipDevice(const std::string& device, HislipAddress* address) {
  constexpr size_t kWord = 6;  // "hislip"
  if (device.size() <= kWord || ::strncasecmp(device.c_str(), "hislip", kWord) != 0) return false;
  const size_t comma = device.find(',');
  const std::string number = device.substr(kWord, comma == std::string::npos ? std::string::npos : comma - kWord);
  if (!AllDigits(number)) return false;
  uint16_t port = zu::hislip::kDefaultPort;
  if (comma != std::string::npos) {
    const std::string portText = device.substr(comma + 1);
    if (!AllDigits(portText) || portText.size() > 5) return false;
    const unsigned long value = std::stoul(portText);
    if (value == 0 || value > 65535) return false;
    port = static_cast<uint16_t>(value);
  }
  address->subAddress = device.substr(0, comma);
  address->port = port;
  return true;
}

}  // namespace simvisa
