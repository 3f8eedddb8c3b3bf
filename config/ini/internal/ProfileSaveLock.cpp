#include "config/ini/ProfileSaveLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <deque>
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

using Clock = std::chrono::steady_clock;

// The bounds of a wait (ProfileSaveLock.h). A live saver holds the lock for one save, a few
// milliseconds, and shows it: its temporary file appears in the directory and is renamed,
// and the hold passes on. A wait therefore gives up only after a second in which no saver
// got anywhere (a stopped one), however long the queue of live savers in front of it, and
// after ten seconds in all.
constexpr auto kWaitWithoutProgress = std::chrono::seconds(1);
constexpr auto kLongestWait = std::chrono::seconds(10);
constexpr long kLockTryPauseNs = 1000000;  // 1 ms: a free moment between two savers is short
// A process that has just given the lock back waits this long before it tries again, so that
// a process polling for the lock finds it free at least once between two of its saves; longer
// when it found the lock taken itself (others are polling, and a loaded machine wakes them
// late).
constexpr auto kHandOverPause = std::chrono::milliseconds(2);
constexpr auto kContendedHandOverPause = std::chrono::milliseconds(10);

// The locks this process holds, by directory. flock excludes descriptors, not threads:
// a thread that opened the directory again to lock it a second time would wait for
// itself. So the process keeps one descriptor per locked directory and counts who holds it.
// Threads of the process queue for a directory in arrival order, each for a bounded time.
struct Directory {
  bool held = false;
  int fd = -1;  // the holder's descriptor, valid while held
  std::thread::id owner;
  int depth = 0;
  uint64_t serial = 0;  // of the current hold: a hold from before a fork is not this one
  uint64_t progress = 0;  // counts the ends of holds and the other savers' steps seen
  std::deque<uint64_t> waiting;  // tickets, the first may take the lock next
  Clock::time_point released;    // when this process last gave the lock back
  bool contended = false;        // the last hold had to wait for another process
};

struct Registry {
  Registry();
  std::mutex mutex;
  std::condition_variable changed;
  std::map<std::pair<uint64_t, uint64_t>, Directory> directories;
  uint64_t nextTicket = 1;
  uint64_t nextSerial = 1;
};

Registry& Locks() {
  static Registry registry;
  return registry;
}

// A fork copies the registry as the threads of the parent left it, but only the forking
// thread goes on in the child: the holds and queues of the others would never end there.
// The child starts with none. Its copies of the holders' descriptors are closed without
// unlocking (the lock belongs to the open directory, which the parent still holds), so that
// a child that outlives its parent does not keep the parent's lock.
void BeforeFork() { Locks().mutex.lock(); }
void AfterForkInParent() { Locks().mutex.unlock(); }
void AfterForkInChild() {
  Registry& locks = Locks();
  for (auto& entry : locks.directories) {
    if (entry.second.held) ::close(entry.second.fd);
  }
  locks.directories.clear();
  locks.mutex.unlock();
}

Registry::Registry() { ::pthread_atfork(BeforeFork, AfterForkInParent, AfterForkInChild); }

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

void PauseUntil(Clock::time_point until) {
  const auto left = until - Clock::now();
  if (left <= Clock::duration::zero()) return;
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
  timespec pause{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
  while (::clock_nanosleep(CLOCK_MONOTONIC, 0, &pause, &pause) == EINTR) {
  }
}

// When the directory `fd` last changed (a saver's temporary file created or renamed); zero
// when that cannot be read, which then counts as no change.
timespec DirectoryChangeTime(int fd) {
  struct stat st;
  if (Sys().fstat(fd, &st) != 0) return timespec{0, 0};
  return st.st_mtim;
}

bool operator!=(const timespec& a, const timespec& b) {
  return a.tv_sec != b.tv_sec || a.tv_nsec != b.tv_nsec;
}

// Takes the flock of `fd`, trying every kLockTryPauseNs. 0, or the result to return:
// PROFILE_E_ACCESS when the holders got nowhere for kWaitWithoutProgress (the directory did
// not change) or kLongestWait passed. Each change seen is told to `progressed`. *waited tells
// whether another process held it at the first try.
template <typename Progressed>
int32_t LockWithinBound(int fd, bool* waited, Progressed progressed) {
  *waited = false;
  const auto start = Clock::now();
  auto lastProgress = start;
  timespec lastChange = DirectoryChangeTime(fd);
  for (;;) {
    if (Sys().flock(fd, LOCK_EX | LOCK_NB) == 0) return PROFILE_OK;
    *waited = true;
    const int error = errno;
    if (error == EINTR) continue;
    if (error != EWOULDBLOCK) return RefusalOrFailure(error);
    const auto now = Clock::now();
    const timespec change = DirectoryChangeTime(fd);
    if (change != lastChange) {
      lastChange = change;
      lastProgress = now;
      progressed();
    }
    if (now - lastProgress >= kWaitWithoutProgress || now - start >= kLongestWait) {
      return PROFILE_E_ACCESS;
    }
    timespec pause{0, kLockTryPauseNs};
    while (::clock_nanosleep(CLOCK_MONOTONIC, 0, &pause, &pause) == EINTR) {
    }
  }
}

// Waits until `ticket` is first in the queue of `directory` and the lock is free: true; false
// when the holds got nowhere (no hold ended, no other saver's step seen) for
// kWaitWithoutProgress, or after kLongestWait. REQUIRES: `guard` holds locks.mutex.
bool WaitForTurn(Registry& locks, std::unique_lock<std::mutex>& guard, Directory& directory,
                 uint64_t ticket) {
  const auto myTurn = [&] { return !directory.held && directory.waiting.front() == ticket; };
  const auto start = Clock::now();
  auto lastProgress = start;
  uint64_t seen = directory.progress;
  while (!myTurn()) {
    const auto deadline = std::min(lastProgress + kWaitWithoutProgress, start + kLongestWait);
    if (locks.changed.wait_until(guard, deadline) == std::cv_status::timeout && !myTurn() &&
        directory.progress == seen) {
      return false;
    }
    if (directory.progress != seen) {
      seen = directory.progress;
      lastProgress = Clock::now();
    }
    if (Clock::now() - start >= kLongestWait && !myTurn()) return false;
  }
  return true;
}

}  // namespace

int32_t ProfileSaveLock::Acquire(const char* path) {
  if (held_) return PROFILE_OK;
  if (path == nullptr || *path == '\0') return PROFILE_E_INVALID;
  int fd = -1;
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
    Directory& directory = locks.directories[key];
    if (directory.held && directory.owner == std::this_thread::get_id()) {
      ++directory.depth;
      serial_ = directory.serial;
      guard.unlock();
      Sys().close(fd);
      held_ = true;
      device_ = key.first;
      inode_ = key.second;
      return PROFILE_OK;
    }
    const uint64_t ticket = locks.nextTicket++;
    directory.waiting.push_back(ticket);
    if (!WaitForTurn(locks, guard, directory, ticket)) {
      directory.waiting.erase(std::find(directory.waiting.begin(), directory.waiting.end(), ticket));
      locks.changed.notify_all();
      guard.unlock();
      Sys().close(fd);
      return PROFILE_E_ACCESS;
    }
    directory.waiting.pop_front();
    directory.held = true;
    directory.fd = fd;
    directory.owner = std::this_thread::get_id();
    directory.depth = 1;
    directory.serial = locks.nextSerial++;
    serial_ = directory.serial;
    const auto handOverEnds =
        directory.released + (directory.contended ? kContendedHandOverPause : kHandOverPause);
    guard.unlock();
    // Other threads of this process now wait in the registry; other processes for the flock.
    PauseUntil(handOverEnds);
    bool waited = false;
    const int32_t locked = LockWithinBound(fd, &waited, [&] {
      // Threads of this process queued behind this one see the other savers go on too.
      std::lock_guard<std::mutex> hold(locks.mutex);
      ++directory.progress;
      locks.changed.notify_all();
    });
    guard.lock();
    directory.contended = waited;
    if (locked != PROFILE_OK) {
      directory.held = false;
      directory.fd = -1;
      locks.changed.notify_all();
      guard.unlock();
      Sys().close(fd);
      return locked;
    }
    guard.unlock();
    held_ = true;
    device_ = key.first;
    inode_ = key.second;
    return PROFILE_OK;
  } catch (const std::bad_alloc&) {
    // Only the look-up and the registry's insertions allocate, before anything is held.
    if (fd >= 0) Sys().close(fd);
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
    auto found = locks.directories.find(std::make_pair(device_, inode_));
    // A hold taken before a fork is not one of the child's.
    if (found == locks.directories.end() || !found->second.held ||
        found->second.serial != serial_) {
      return;
    }
    Directory& directory = found->second;
    if (--directory.depth > 0) return;
    fd = directory.fd;
    // Unlocked before the entry is free: a thread of this process that then opens the
    // directory must not find the lock still held by this descriptor.
    Sys().flock(fd, LOCK_UN);
    directory.held = false;
    directory.fd = -1;
    directory.released = Clock::now();
    ++directory.progress;
    locks.changed.notify_all();
  }
  Sys().close(fd);
}
