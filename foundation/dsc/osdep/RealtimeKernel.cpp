#include "foundation/dsc/osdep/RealtimeKernel.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>

namespace zu::dsc::osdep {
namespace {

enum State : int { kUnknown = -1, kNotRealtime = 0, kRealtime = 1 };

// The mutex and the flag are constant-initialised, so the check works from other static
// initialisers; the path is created on first use for the same reason.
std::mutex checkLock;
std::atomic<int> state{kUnknown};
std::string& FlagPath() {
  static std::string path = kRealtimeFlagFile;
  return path;
}

bool ReadFlag(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  char flag = 0;
  ssize_t n;
  do {
    n = ::read(fd, &flag, 1);
  } while (n < 0 && errno == EINTR);
  ::close(fd);
  return n == 1 && flag == '1';
}

}  // namespace

bool IsRealtimeKernel() noexcept {
  int known = state.load(std::memory_order_acquire);
  if (known != kUnknown) return known == kRealtime;
  std::lock_guard<std::mutex> hold(checkLock);
  known = state.load(std::memory_order_relaxed);
  if (known == kUnknown) {
    known = ReadFlag(FlagPath()) ? kRealtime : kNotRealtime;
    state.store(known, std::memory_order_release);
  }
  return known == kRealtime;
}

ScopedRealtimeFlagFile::ScopedRealtimeFlagFile(std::string path) {
  std::lock_guard<std::mutex> hold(checkLock);
  previous_ = std::move(FlagPath());
  FlagPath() = std::move(path);
  state.store(kUnknown, std::memory_order_release);
}

ScopedRealtimeFlagFile::~ScopedRealtimeFlagFile() {
  std::lock_guard<std::mutex> hold(checkLock);
  FlagPath() = std::move(previous_);
  state.store(kUnknown, std::memory_order_release);
}

}  // namespace zu::dsc::osdep
