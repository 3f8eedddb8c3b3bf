// ASCII letter-case helpers for names, keys and numbers read from files: the VISA
// configuration and resource names compare only ASCII letters without case, whatever the
// process's locale says (toupper would follow the locale).
#pragma once

#include <cstddef>
#include <string_view>

namespace zu::text {

constexpr char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

constexpr bool EqualNoCaseAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  }
  return true;
}

}  // namespace zu::text
