// The UTC time stamps that `visasys watch` prints (2026-01-05T09:12:44.120Z), found in test
// output so that it can be compared with a fixed text. Test support only (header-only).
#pragma once

#include <cctype>
#include <string>

namespace visasys::testing {

// True when `text` at `at` holds a time stamp of the form above.
inline bool TimeStampAt(const std::string& text, size_t at) {
  static const char kShape[] = "dddd-dd-ddTdd:dd:dd.dddZ";
  const size_t length = sizeof kShape - 1;
  if (at + length > text.size()) return false;
  for (size_t i = 0; i < length; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[at + i]);
    if (kShape[i] == 'd' ? !std::isdigit(c) : c != static_cast<unsigned char>(kShape[i])) return false;
  }
  return true;
}

inline bool IsTimeStamp(const std::string& text) { return text.size() == 24 && TimeStampAt(text, 0); }

// `text` with every time stamp replaced by `mark`.
inline std::string MaskTimeStamps(const std::string& text, const std::string& mark) {
  std::string masked;
  for (size_t at = 0; at < text.size();) {
    if (TimeStampAt(text, at)) {
      masked += mark;
      at += 24;
    } else {
      masked += text[at++];
    }
  }
  return masked;
}

}  // namespace visasys::testing
