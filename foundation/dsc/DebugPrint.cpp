#include "foundation/dsc/DebugPrint.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace zu::dsc {

namespace {

constexpr char kPrefix[] = "zuVISAsys: ";
constexpr size_t kPrefixLength = sizeof kPrefix - 1;
// Enough for most lines, so that a report made while memory runs short needs none.
constexpr size_t kShortLine = 512;
constexpr char kShortened[] = "...\n";

std::atomic<int> level{static_cast<int>(DebugLevel::kError)};

void WriteWhole(const char* text, size_t size) noexcept {
  while (size > 0) {
    const ssize_t written = ::write(STDERR_FILENO, text, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;  // nowhere to say so
    text += written;
    size -= static_cast<size_t>(written);
  }
}

}  // namespace

void SetDebugLevel(DebugLevel wanted) noexcept { level.store(static_cast<int>(wanted)); }

DebugLevel GetDebugLevel() noexcept { return static_cast<DebugLevel>(level.load()); }

void DebugPrint(DebugLevel lineLevel, const char* format, ...) noexcept {
  if (lineLevel == DebugLevel::kOff || static_cast<int>(lineLevel) > level.load()) return;
  const int savedErrno = errno;
  char line[kShortLine];
  std::memcpy(line, kPrefix, kPrefixLength);
  va_list arguments;
  va_start(arguments, format);
  va_list again;
  va_copy(again, arguments);
  const int length = std::vsnprintf(line + kPrefixLength, sizeof line - kPrefixLength, format, arguments);
  va_end(arguments);
  if (length < 0) {
    va_end(again);
    errno = savedErrno;
    return;
  }
  const size_t text = static_cast<size_t>(length);
  if (kPrefixLength + text + 1 < sizeof line) {
    line[kPrefixLength + text] = '\n';
    WriteWhole(line, kPrefixLength + text + 1);
  } else if (std::unique_ptr<char[]> whole(new (std::nothrow) char[kPrefixLength + text + 2]); whole) {
    std::memcpy(whole.get(), kPrefix, kPrefixLength);
    std::vsnprintf(whole.get() + kPrefixLength, text + 1, format, again);
    whole[kPrefixLength + text] = '\n';
    WriteWhole(whole.get(), kPrefixLength + text + 1);
  } else {
    std::memcpy(line + sizeof line - sizeof kShortened, kShortened, sizeof kShortened - 1);
    WriteWhole(line, sizeof line - 1);
  }
  va_end(again);
  errno = savedErrno;
}

}  // namespace zu::dsc
