#include "kit/UniqueFd.h"

#include <cerrno>

#include "kit/ProgramSystemCalls.h"

namespace kit {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) Reset(other.Release());
  return *this;
}

int UniqueFd::Release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

void UniqueFd::Reset(int fd) {
  if (fd_ >= 0 && fd_ != fd) {
    const int saved = errno;  // a destructor on an error path keeps that path's errno
    Sys().close(fd_);
    errno = saved;
  }
  fd_ = fd;
}

int UniqueFd::Close() {
  if (fd_ < 0) return 0;
  const int fd = Release();
  if (Sys().close(fd) == 0 || errno == EINTR) return 0;
  return errno;
}

}  // namespace kit
