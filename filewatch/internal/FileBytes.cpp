#include "filewatch/internal/FileBytes.h"

#include <unistd.h>

#include <cstring>

#include "foundation/os/SystemCalls.h"

namespace zuafa::internal {
namespace {

using zu::dsc::os::Sys;

// Reads in the block size the file layer has always used; writes in larger blocks, so that
// a large rewrite is a few dozen calls rather than one that a signal may cut anywhere.
constexpr size_t kReadBlock = 1024;
constexpr size_t kWriteBlock = 64 * 1024;

}  // namespace

std::runtime_error FileFailure(const char* what, int error) {
  char buffer[256];
  // GNU strerror_r: returns a pointer to the text, which may or may not be `buffer`.
  const char* text = ::strerror_r(error, buffer, sizeof buffer);
  return std::runtime_error(std::string(what) + ": " + text);
}

bool WriteAt(int fd, off_t offset, const char* bytes, size_t count, bool& wrote) {
  if (RetryOnInterrupt([&] { return Sys().lseek(fd, offset, SEEK_SET); }) == -1) return false;
  for (size_t done = 0; done < count;) {
    const size_t block = count - done < kWriteBlock ? count - done : kWriteBlock;
    const ssize_t n = RetryOnInterrupt([&] { return Sys().write(fd, bytes + done, block); });
    if (n < 0) return false;
    if (n == 0) {
      errno = ENOSPC;  // a regular file that takes nothing is full
      return false;
    }
    wrote = true;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool ReadWhole(int fd, std::string& content) {
  content.clear();
  if (RetryOnInterrupt([&] { return Sys().lseek(fd, 0, SEEK_SET); }) == -1) return false;
  char block[kReadBlock];
  for (;;) {
    const ssize_t got = RetryOnInterrupt([&] { return Sys().read(fd, block, sizeof block); });
    if (got < 0) return false;
    if (got == 0) return true;
    content.append(block, static_cast<size_t>(got));
  }
}

}  // namespace zuafa::internal
