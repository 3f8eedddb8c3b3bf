#include "config/ini/ProfileSaveLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <condition_variable>
#include <map>
#include <mutex>
#include <new>
#include <thread>
#include <utility>

#include "config/ini/ProfileResults.h"
#include "foundation/os/SystemCalls.h"
#include "foundation/text/DirectoryOfPath.h"

using zu::dsc::os::Sys;

namespace profile {

int32_t ResolveSaveTarget(const std::string& path, std::string* target) {
  if (path.empty()) return PROFILE_E_INVALID;
  // As many links as the kernel follows itself before it gives ELOOP.
  constexpr int kMaxLinks = 40;
  std::string current = path;
  for (int hops = 0; hops <= kMaxLinks; ++hops) {
    struct stat st;
    if (Sys().lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      // Not there (the save creates it) or not a link: this is the file to replace.
      *target = std::move(current);
      return PROFILE_OK;
    }
    std::string link(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    ssize_t n = Sys().readlink(current.c_str(), &link[0], link.size());
    if (n <= 0 || static_cast<size_t>(n) >= link.size()) return PROFILE_E_ACCESS;
    link.resize(static_cast<size_t>(n));
    if (link[0] == '/') {
      current = std::move(link);
    } else {
      current = zu::text::DirectoryOfPath(current) + "/" + link;
    }
  }
  return PROFILE_E_ACCESS;
}

}  // namespace profile

namespace {

// The locks this process holds, by directory. flock excludes descriptors, not threads:
// a thread that opened the directory again to lock it a second time would wait for
// itself. So the process keeps one descriptor per locked directory and counts who holds it.
struct HeldDirectory {
  int fd = -1;
  std::thread::id owner;
  int depth = 0;
};

struct Registry {
  std::mutex mutex;
  std::condition_variable released;
  std::map<std::pair<uint64_t, uint64_t>, HeldDirectory> held;
};

Registry& Locks() {
  static Registry registry;
  return registry;
}

int OpenDirectory(const std::string& directory) {
  int fd;
  do {
    fd = Sys().open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

int32_t RefusalOrFailure(int error) {
  return (error == EACCES || error == EPERM) ? PROFILE_E_ACCESS : PROFILE_E_OPEN_WRITE;
}

}  // namespace

int32_t ProfileSaveLock::Acquire(const char* path) {
  if (held_) return PROFILE_OK;
  if (path == nullptr || *path == '\0') return PROFILE_E_INVALID;
  int fd = -1;
  bool registered = false;
  try {
    std::string target;
    int32_t r = profile::ResolveSaveTarget(path, &target);
    if (r != PROFILE_OK) return r;
    fd = OpenDirectory(zu::text::DirectoryOfPath(target));
    if (fd < 0) return RefusalOrFailure(errno);
    struct stat st;
    if (Sys().fstat(fd, &st) != 0) {
      const int error = errno;
      Sys().close(fd);
      return RefusalOrFailure(error);
    }
    const auto key = std::make_pair(static_cast<uint64_t>(st.st_dev),
                                    static_cast<uint64_t>(st.st_ino));
    Registry& locks = Locks();
    std::unique_lock<std::mutex> guard(locks.mutex);
    for (;;) {
      auto found = locks.held.find(key);
      if (found == locks.held.end()) break;
      if (found->second.owner == std::this_thread::get_id()) {
        ++found->second.depth;
        guard.unlock();
        Sys().close(fd);
        held_ = true;
        device_ = key.first;
        inode_ = key.second;
        return PROFILE_OK;
      }
      locks.released.wait(guard);
    }
    HeldDirectory& entry = locks.held[key];
    registered = true;
    entry.fd = fd;
    entry.owner = std::this_thread::get_id();
    entry.depth = 1;
    guard.unlock();
    // Other threads of this process now wait in the registry; other processes in flock.
    int locked;
    do {
      locked = Sys().flock(fd, LOCK_EX);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
      const int error = errno;
      guard.lock();
      locks.held.erase(key);
      locks.released.notify_all();
      guard.unlock();
      Sys().close(fd);
      return RefusalOrFailure(error);
    }
    held_ = true;
    device_ = key.first;
    inode_ = key.second;
    return PROFILE_OK;
  } catch (const std::bad_alloc&) {
    // Only the look-up and the registry allocate; once registered nothing throws.
    if (fd >= 0 && !registered) Sys().close(fd);
    return PROFILE_E_NO_MEMORY;
  }
}

void ProfileSaveLock::Release() {
  if (!held_) return;
  held_ = false;
  Registry& locks = Locks();
  int fd = -1;
  {
    std::lock_guard<std::mutex> guard(locks.mutex);
    auto found = locks.held.find(std::make_pair(device_, inode_));
    if (found == locks.held.end()) return;
    if (--found->second.depth > 0) return;
    fd = found->second.fd;
    // Unlocked before the entry goes: a thread of this process that then opens the
    // directory must not find the lock still held by this descriptor.
    Sys().flock(fd, LOCK_UN);
    locks.held.erase(found);
    locks.released.notify_all();
  }
  Sys().close(fd);
}
