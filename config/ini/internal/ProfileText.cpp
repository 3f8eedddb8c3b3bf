#include "config/ini/internal/ProfileText.h"

#include <cerrno>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <locale.h>

#include "config/ini/internal/ProfileModel.h"
#include "rules/CaseRules.h"

namespace profile {
namespace {

using zu::text::EqualNoCaseAscii;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Digits after an optional sign; *magnitude saturates just above 2^32.
bool ParseMagnitude(std::string_view digits, uint64_t* magnitude) {
  if (digits.empty()) return false;
  uint64_t v = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    if (v <= 0xFFFFFFFFull) v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  *magnitude = v;
  return true;
}

// The process may run under any locale; numbers in the file are always C syntax.
class CLocale {
 public:
  CLocale() : locale_(newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr))) {}
  ~CLocale() {
    if (locale_ != static_cast<locale_t>(nullptr)) freelocale(locale_);
  }
  CLocale(const CLocale&) = delete;
  CLocale& operator=(const CLocale&) = delete;
  locale_t Get() const { return locale_; }

 private:
  locale_t locale_;
};

const CLocale& TheCLocale() {
  static const CLocale locale;
  return locale;
}

}  // namespace

namespace {

bool NeedsEscape(unsigned char c) { return c < 0x20 || c == 0x7F || c == '"' || c == '\\'; }

}  // namespace

std::string EscapeText(std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() + text.size() / 8 + 2);
  size_t i = 0;
  while (i < text.size()) {
    // Runs of plain characters, most of any value, are copied whole.
    size_t plain = i;
    while (plain < text.size() && !NeedsEscape(static_cast<unsigned char>(text[plain]))) ++plain;
    out.append(text, i, plain - i);
    if (plain == text.size()) break;
    const unsigned char c = static_cast<unsigned char>(text[plain]);
    switch (c) {
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default:
        out += "\\x";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
    i = plain + 1;
  }
  return out;
}

std::string UnescapeText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    // Up to the next backslash that has a character after it, copied whole.
    size_t slash = text.find('\\', i);
    if (slash == std::string_view::npos || slash + 1 == text.size()) {
      out.append(text, i, std::string_view::npos);
      break;
    }
    out.append(text, i, slash - i);
    i = slash + 1;
    const char next = text[i];
    if (next == 'n') {
      out += '\n';
    } else if (next == 't') {
      out += '\t';
    } else if (next == 'x' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 &&
               HexDigit(text[i + 2]) >= 0) {
      out += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
      i += 2;
    } else {
      out += next;
    }
    ++i;
  }
  return out;
}

bool ParseUnsigned(std::string_view text, uint32_t* value) {
  std::string_view t = Trim(text);
  if (!t.empty() && t[0] == '+') t.remove_prefix(1);
  uint64_t v = 0;
  if (!ParseMagnitude(t, &v) || v > 0xFFFFFFFFull) return false;
  *value = static_cast<uint32_t>(v);
  return true;
}

bool ParseInt(std::string_view text, int32_t* value) {
  std::string_view t = Trim(text);
  bool negative = false;
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
    negative = t[0] == '-';
    t.remove_prefix(1);
  }
  uint64_t v = 0;
  if (!ParseMagnitude(t, &v)) return false;
  if (negative ? v > 2147483648ull : v > 2147483647ull) return false;
  *value = negative ? static_cast<int32_t>(-static_cast<int64_t>(v)) : static_cast<int32_t>(v);
  return true;
}

bool ParseDouble(std::string_view text, double* value) {
  std::string_view t = Trim(text);
  if (EqualNoCaseAscii(t, "Inf") || EqualNoCaseAscii(t, "+Inf")) {
    *value = std::numeric_limits<double>::infinity();
    return true;
  }
  if (EqualNoCaseAscii(t, "-Inf")) {
    *value = -std::numeric_limits<double>::infinity();
    return true;
  }
  if (t.empty()) return false;
  std::string copy(t);
  char* end = nullptr;
  errno = 0;
  locale_t c = TheCLocale().Get();
  double v = (c != static_cast<locale_t>(nullptr)) ? strtod_l(copy.c_str(), &end, c)
                                                    : std::strtod(copy.c_str(), &end);
  if (errno == ERANGE || end != copy.c_str() + copy.size()) return false;
  *value = v;
  return true;
}

bool ParseBool(std::string_view text, int32_t* value) {
  std::string_view t = Trim(text);
  if (EqualNoCaseAscii(t, "True")) {
    *value = 1;
    return true;
  }
  if (EqualNoCaseAscii(t, "False")) {
    *value = 0;
    return true;
  }
  return false;
}

std::string FormatDouble(double value) {
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
                              std::chars_format::scientific, 14);
  return std::string(buffer, result.ptr);
}

}  // namespace profile
