// DirectoryLockHolder: another program that holds the save lock of a file's directory (as
// `flock DIR sleep` would) until the test lets it go. Test support only (header-only).
//
// Thread-safety: call from one thread; the child is a process of its own.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>

#include "foundation/testing/PipeBytes.h"
#include "foundation/text/DirectoryOfPath.h"

namespace zu::testing {

// Forks a process that locks the directory of `path` exclusively and keeps it until a byte
// is written to (or *release is closed). Returns the child once it holds the lock, or -1
// (nothing is left running then but a child that could not lock and waits for *release).
inline pid_t ForkDirectoryLockHolder(const std::string& path, int* release) {
  int up[2];
  int down[2];
  if (::pipe2(up, O_CLOEXEC) != 0 || ::pipe2(down, O_CLOEXEC) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    const int fd = ::open(zu::text::DirectoryOfPath(path).c_str(), O_RDONLY | O_DIRECTORY);
    const bool held = fd >= 0 && ::flock(fd, LOCK_EX) == 0;
    SendByte(up[1], held ? 'h' : 'x');
    char c;
    if (::read(down[0], &c, 1) < 0) ::_exit(1);
    ::_exit(0);
  }
  ::close(up[1]);
  ::close(down[0]);
  const char held = ReceiveByte(up[0]);
  ::close(up[0]);
  *release = down[1];
  return held == 'h' ? child : -1;
}

}  // namespace zu::testing
