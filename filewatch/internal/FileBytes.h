// Small pieces shared by the locked file and the copy it keeps beside it: a call repeated
// while interrupted, bytes written whole at an offset, a file read whole, and the one place
// where an errno becomes the text of a failure.
//
// All calls go through zu::dsc::os::Sys(). Pure functions of their arguments; safe from any
// thread as far as the descriptors they are given are.
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <stdexcept>
#include <string>

namespace zuafa::internal {

template <typename Call>
auto RetryOnInterrupt(Call call) {
  decltype(call()) result;
  do {
    result = call();
  } while (result == -1 && errno == EINTR);
  return result;
}

// "WHAT: <strerror text of error>", e.g. "Failed to write file: No space left on device".
std::runtime_error FileFailure(const char* what, int error);

// Writes `count` bytes at `offset`, in blocks, repeating short writes. False with errno set
// when a write fails; `wrote` becomes true once any byte has reached the file.
bool WriteAt(int fd, off_t offset, const char* bytes, size_t count, bool& wrote);

// The whole content from the start. False with errno set when a read fails.
bool ReadWhole(int fd, std::string& content);

}  // namespace zuafa::internal
