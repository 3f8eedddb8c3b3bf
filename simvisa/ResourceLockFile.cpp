#include "simvisa/ResourceLockFile.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "simvisa/VisaConstants.h"

namespace simvisa {

namespace {

// The kernel reports a descriptor's close just before it drops the descriptor's flock, so a
// waiter woken by the close may still find the lock taken: it tries again after this long.
constexpr int kRetryAfterCloseMs = 20;

std::string LockDirectory() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') return std::string(runtime) + "/zu-simvisa-locks";
  return "/tmp/zu-simvisa-locks-" + std::to_string(::getuid());
}

// The file name of a resource: its key with every byte but letters, digits, '.', '_' and
// '-' written as %XX, so that no name can leave the directory.
std::string FileNameOf(const std::string& key) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string name;
  for (unsigned char c : key) {
    if (std::isalnum(c) || c == '.' || c == '_' || c == '-') {
      name += static_cast<char>(c);
    } else {
      name += '%';
      name += kHex[c >> 4];
      name += kHex[c & 0xF];
    }
  }
  return name;
}

ViStatus SystemError(const std::string& what, int error) {
  std::fprintf(stderr, "simvisa: lock file: %s: %s\n", what.c_str(), std::strerror(error));
  return kErrorSystemError;
}

// Makes the directory when it is missing; refuses one that is not ours.
ViStatus EnsureDirectory(const std::string& dir) {
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return SystemError(dir, errno);
  struct stat st;
  if (::lstat(dir.c_str(), &st) != 0) return SystemError(dir, errno);
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return SystemError(dir + " is not a directory of this user", EPERM);
  return kSuccess;
}

int MillisecondsUntil(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return static_cast<int>(std::clamp<int64_t>(left.count(), 0, 1 << 30));
}

// Waits until a descriptor of the watched file is closed (true), or waitMs passed.
bool WaitForClose(int inotifyFd, int waitMs) {
  pollfd p{inotifyFd, POLLIN, 0};
  if (::poll(&p, 1, waitMs) <= 0) return false;
  alignas(inotify_event) char events[4096];
  while (::read(inotifyFd, events, sizeof events) > 0) {
  }
  return true;
}

// Takes the flock of fd, which another process holds now, before deadline.
ViStatus WaitForLock(int fd, const std::string& path, std::chrono::steady_clock::time_point deadline) {
  if (errno != EWOULDBLOCK && errno != EINTR) return SystemError("flock " + path, errno);
  // The watch is made only now (closing an inotify instance costs milliseconds); the try
  // after it sees a release that came before it.
  const int inotifyFd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (inotifyFd < 0 || ::inotify_add_watch(inotifyFd, path.c_str(), IN_CLOSE) < 0) {
    const int error = errno;
    if (inotifyFd >= 0) ::close(inotifyFd);
    return SystemError("inotify on " + path, error);
  }
  ViStatus status = kErrorTimeout;
  bool justClosed = false;
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      status = kSuccess;
      break;
    }
    if (errno != EWOULDBLOCK && errno != EINTR) {
      status = SystemError("flock " + path, errno);
      break;
    }
    const int left = MillisecondsUntil(deadline);
    if (left == 0) break;
    justClosed = WaitForClose(inotifyFd, justClosed ? std::min(left, kRetryAfterCloseMs) : left);
  }
  ::close(inotifyFd);
  return status;
}

}  // namespace

std::string LockFilePath(const std::string& key) { return LockDirectory() + "/" + FileNameOf(key); }

ViStatus ResourceLockFile::Acquire(const std::string& key, uint16_t kind,
                                   std::chrono::steady_clock::time_point deadline) {
  Release();
  ViStatus status = EnsureDirectory(LockDirectory());
  if (status != kSuccess) return status;
  const std::string path = LockFilePath(key);
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return SystemError(path, errno);
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) status = WaitForLock(fd, path, deadline);
  if (status != kSuccess) {
    ::close(fd);
    return status;
  }
  fd_ = fd;
  SetKind(kind);
  return kSuccess;
}

void ResourceLockFile::SetKind(uint16_t kind) {
  if (fd_ < 0) return;
  const char byte = static_cast<char>('0' + kind);
  // The kind only informs other processes' lock state; a failed write leaves "exclusive".
  if (::pwrite(fd_, &byte, 1, 0) != 1) return;
}

void ResourceLockFile::Release() {
  if (fd_ < 0) return;
  ::close(fd_);  // drops the flock
  fd_ = -1;
}

uint16_t ResourceLockFile::HeldElsewhere(const std::string& key) {
  const std::string path = LockFilePath(key);
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return 0;  // never locked here
  uint16_t kind = 0;
  if (::flock(fd, LOCK_SH | LOCK_NB) == 0) {
    ::flock(fd, LOCK_UN);
  } else {
    char byte = '1';
    if (::pread(fd, &byte, 1, 0) != 1 || byte != '2') byte = '1';
    kind = static_cast<uint16_t>(byte - '0');
  }
  ::close(fd);
  return kind;
}

}  // namespace simvisa
