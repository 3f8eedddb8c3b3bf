/*
 * Takes the model number out of a name and pads short hexadecimal serial numbers; both work on
 * their argument alone, so calls need no order.
 */
#include "driver/IdentificationText.h"

#include <cctype>
#include <limits>

namespace zu::driver {

namespace {
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

uint32_t ModelNumberFromName(const std::string& modelName) {
  size_t i = 0;
  while (i < modelName.size() && !IsDigit(modelName[i])) ++i;
  uint64_t value = 0;
  for (; i < modelName.size() && IsDigit(modelName[i]); ++i) {
    value = value * 10 + static_cast<uint64_t>(modelName[i] - '0');
    // Tested after each digit, so value is below 2^32 before the next multiplication and the
    // 64-bit product cannot wrap, however long the number is.
    if (value > std::numeric_limits<uint32_t>::max()) return 0;
  }
  for (; i < modelName.size(); ++i) {
    if (IsDigit(modelName[i])) return 0;
  }
  return static_cast<uint32_t>(value);
}

std::string NormaliseSerialNumber(const std::string& serial) {
  constexpr size_t kWidth = 8;
  if (serial.empty() || serial.size() >= kWidth) return serial;
  for (char c : serial) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return serial;
  }
  return std::string(kWidth - serial.size(), '0') + serial;
}

}  // namespace zu::driver
