// PipeBytes: one byte at a time between a test and the processes it forks, each wait
// bounded. Test support only (header-only).
//
// Thread-safety: no state of its own.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace zu::testing {

// The next byte on `fd`; 0 when the pipe closed or nothing came within `bound` (which is
// against a hang, not a measure of time).
inline char ReceiveByte(int fd, std::chrono::milliseconds bound = std::chrono::seconds(60)) {
  struct pollfd p = {fd, POLLIN, 0};
  int ready;
  do {
    ready = ::poll(&p, 1, static_cast<int>(bound.count()));
  } while (ready < 0 && errno == EINTR);
  if (ready <= 0) return 0;
  char c = 0;
  return ::read(fd, &c, 1) == 1 ? c : 0;
}

// Writes `c` to `fd`; a write that fails ends the process with status 90 (in a child, that
// is what its parent sees).
inline void SendByte(int fd, char c) {
  if (::write(fd, &c, 1) != 1) ::_exit(90);
}

}  // namespace zu::testing
