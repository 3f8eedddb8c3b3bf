// Names compared without regard to ASCII letter case (resource names, aliases), as keys.
#pragma once

#include <cctype>
#include <string>

namespace visasys {

// `text` with its ASCII letters in upper case.
inline std::string UpperAscii(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace visasys
