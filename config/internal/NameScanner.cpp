#include "config/internal/NameScanner.h"

#include <cstring>

namespace rsrcname {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

int HexValue(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

uint32_t Accumulate(uint32_t value, uint32_t base, uint32_t digit) {
  if (value > (UINT32_MAX - digit) / base) return UINT32_MAX;
  return value * base + digit;
}

}  // namespace

bool NameScanner::Literal(const char* literal) {
  size_t n = std::strlen(literal);
  if (std::strncmp(p_, literal, n) != 0) return false;
  p_ += n;
  return true;
}

bool NameScanner::Decimal(uint32_t* value, size_t* digits) {
  const char* q = p_;
  uint32_t v = 0;
  while (IsDigit(*q)) {
    v = Accumulate(v, 10, static_cast<uint32_t>(*q - '0'));
    ++q;
  }
  if (q == p_) return false;
  *value = v;
  *digits = static_cast<size_t>(q - p_);
  p_ = q;
  return true;
}

bool NameScanner::Decimal16(uint16_t* value) {
  NameScanner probe(p_);
  uint32_t v = 0;
  size_t digits = 0;
  if (!probe.Decimal(&v, &digits) || v > 0xFFFF) return false;
  *value = static_cast<uint16_t>(v);
  p_ = probe.p_;
  return true;
}

bool NameScanner::TextWithoutColon(char* out, size_t outSize) {
  const char* q = p_;
  while (*q != '\0' && *q != ':') ++q;
  size_t n = static_cast<size_t>(q - p_);
  if (n == 0 || n >= outSize) return false;
  std::memcpy(out, p_, n);
  out[n] = '\0';
  p_ = q;
  return true;
}

bool NameScanner::Letters(char* out, size_t maxLetters) {
  size_t n = 0;
  while (n < maxLetters && IsLetter(p_[n])) ++n;
  if (n == 0) return false;
  std::memcpy(out, p_, n);
  out[n] = '\0';
  p_ += n;
  return true;
}

bool NameScanner::CInteger(uint32_t* value) {
  const char* q = p_;
  uint32_t v = 0;
  if (q[0] == '0' && (q[1] == 'x' || q[1] == 'X') && HexValue(q[2]) >= 0) {
    q += 2;
    while (HexValue(*q) >= 0) v = Accumulate(v, 16, static_cast<uint32_t>(HexValue(*q++)));
  } else if (q[0] == '0') {
    while (*q >= '0' && *q <= '7') v = Accumulate(v, 8, static_cast<uint32_t>(*q++ - '0'));
  } else {
    while (IsDigit(*q)) v = Accumulate(v, 10, static_cast<uint32_t>(*q++ - '0'));
  }
  if (q == p_) return false;
  *value = v;
  p_ = q;
  return true;
}

}  // namespace rsrcname
