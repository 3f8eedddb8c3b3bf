// OpenDescriptors: the descriptors this process has open, read from /proc/self/fd, for tests
// that check that nothing leaks and that everything is close-on-exec. Header-only.
//
// Thread-safety: a snapshot; descriptors opened or closed meanwhile by other threads may or
// may not appear.
#pragma once

#include <dirent.h>
#include <fcntl.h>

#include <cstdlib>
#include <set>
#include <string>

namespace zu::testing {

inline std::set<int> OpenDescriptors() {
  std::set<int> result;
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return result;
  const int own = ::dirfd(dir);
  while (const struct dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const int fd = std::atoi(entry->d_name);
    if (fd != own) result.insert(fd);
  }
  ::closedir(dir);
  return result;
}

// The descriptors open now that were not in `before` and lack FD_CLOEXEC.
inline std::set<int> InheritableSince(const std::set<int>& before) {
  std::set<int> result;
  for (int fd : OpenDescriptors()) {
    if (before.count(fd) != 0) continue;
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags != -1 && (flags & FD_CLOEXEC) == 0) result.insert(fd);
  }
  return result;
}

}  // namespace zu::testing
