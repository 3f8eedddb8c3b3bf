#include "kit/ErrnoText.h"

#include <string.h>

namespace kit {

namespace {

// The two strerror_r of the C libraries: the GNU one returns the text (maybe not in buffer),
// the POSIX one fills the buffer and returns 0.
[[maybe_unused]] const char* TextOf(char* result, const char*) { return result; }
[[maybe_unused]] const char* TextOf(int result, const char* buffer) { return result == 0 ? buffer : nullptr; }

}  // namespace

std::string ErrnoText(int error) {
  char buffer[256] = {};
  const char* text = TextOf(strerror_r(error, buffer, sizeof buffer), buffer);
  if (text == nullptr || *text == '\0') return "Unknown error " + std::to_string(error);
  return text;
}

}  // namespace kit
