// CacheThreadProbe: lets a test wait, without sleeping, until a cache thread has handled
// everything that happened in its directory, or until a cache has been asked to stop.
// Test support only (header-only).
//
// It installs a system-call table (zu::dsc::os::ScopedSystemCalls) whose select first looks,
// without blocking, whether anything is queued; finding nothing, the thread is idle. To wait
// for idleness the probe touches a file of its own in the watched directory, so the thread
// wakes even when it had nothing to do; it is idle again only after every earlier event.
// An optional stat hook fails stat of one path with EIO, to end a cache thread.
//
// REQUIRES: one probe at a time, created before the caches it observes and destroyed after.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>

#include "foundation/os/SystemCalls.h"

namespace zu::testing {

class CacheThreadProbe {
 public:
  explicit CacheThreadProbe(std::string directory)
      : directory_(std::move(directory)), calls_(dsc::os::RealSystemCalls()) {
    calls_.select = &Select;
    calls_.pipe2 = &Pipe2;
    calls_.write = &Write;
    calls_.close = &Close;
    calls_.stat = &Stat;
    instance_ = this;
    scope_.emplace(calls_);
  }
  ~CacheThreadProbe() {
    scope_.reset();
    instance_ = nullptr;
  }
  CacheThreadProbe(const CacheThreadProbe&) = delete;
  CacheThreadProbe& operator=(const CacheThreadProbe&) = delete;

  // Returns once the cache thread has handled every event queued before the call: true, or
  // false when that has not happened within a bound far above what a working thread needs
  // (a thread that has ended never gets there).
  bool WaitUntilIdle() {
    // Touched under the lock: a look that finds the queue empty and counts is then surely
    // later than the touch, and the touch surely wakes the thread for one more look.
    std::unique_lock<std::mutex> hold(mutex_);
    const std::string poke = directory_ + "/.probe";
    const int fd = ::open(poke.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("cannot touch " + poke);
    ::close(fd);
    const uint64_t seen = idle_;
    return changed_.wait_for(hold, std::chrono::seconds(60), [&] { return idle_ > seen; });
  }

  // Returns once some cache was asked to stop (its destructor has begun).
  void WaitForStopRequest() {
    std::unique_lock<std::mutex> hold(mutex_);
    changed_.wait(hold, [&] { return stops_ > 0; });
  }

  // From now on stat of `path` fails with EIO; returns once a thread has seen that.
  void FailStatOf(const std::string& path) {
    std::lock_guard<std::mutex> hold(mutex_);
    failingStat_ = path;
    statFailures_ = 0;
  }
  void WaitForStatFailure() {
    std::unique_lock<std::mutex> hold(mutex_);
    changed_.wait(hold, [&] { return statFailures_ > 0; });
  }

 private:
  static int Select(int count, fd_set* read, fd_set* write, fd_set* except, struct timeval* limit) {
    const auto& real = dsc::os::RealSystemCalls();
    CacheThreadProbe* self = instance_;
    if (self != nullptr && limit == nullptr && read != nullptr) {
      // Looked at and counted under the lock, so a wait that began after an event was queued
      // cannot be mistaken for idleness.
      std::lock_guard<std::mutex> hold(self->mutex_);
      fd_set pending = *read;
      struct timeval now = {0, 0};
      if (real.select(count, &pending, nullptr, nullptr, &now) == 0) {
        ++self->idle_;
        self->changed_.notify_all();
      }
    }
    return real.select(count, read, write, except, limit);
  }

  static int Pipe2(int fds[2], int flags) {
    const int rc = dsc::os::RealSystemCalls().pipe2(fds, flags);
    if (rc == 0 && instance_ != nullptr) {
      std::lock_guard<std::mutex> hold(instance_->mutex_);
      instance_->wakeUpEnds_.insert(fds[1]);
    }
    return rc;
  }

  static ssize_t Write(int fd, const void* data, size_t size) {
    CacheThreadProbe* self = instance_;
    if (self != nullptr) {
      std::lock_guard<std::mutex> hold(self->mutex_);
      if (self->wakeUpEnds_.count(fd) != 0) {
        ++self->stops_;
        self->changed_.notify_all();
      }
    }
    return dsc::os::RealSystemCalls().write(fd, data, size);
  }

  // A closed pipe's number may come back as a file that is written.
  static int Close(int fd) {
    if (CacheThreadProbe* self = instance_) {
      std::lock_guard<std::mutex> hold(self->mutex_);
      self->wakeUpEnds_.erase(fd);
    }
    return dsc::os::RealSystemCalls().close(fd);
  }

  static int Stat(const char* path, struct stat* result) {
    CacheThreadProbe* self = instance_;
    if (self != nullptr) {
      std::lock_guard<std::mutex> hold(self->mutex_);
      if (self->failingStat_ && *self->failingStat_ == path) {
        ++self->statFailures_;
        self->changed_.notify_all();
        errno = EIO;
        return -1;
      }
    }
    return dsc::os::RealSystemCalls().stat(path, result);
  }

  static inline CacheThreadProbe* instance_ = nullptr;

  const std::string directory_;
  dsc::os::SystemCalls calls_;
  std::optional<dsc::os::ScopedSystemCalls> scope_;
  std::mutex mutex_;
  std::condition_variable changed_;
  uint64_t idle_ = 0;         // waits that found nothing queued
  uint64_t stops_ = 0;        // writes to a monitor's wake-up pipe
  std::set<int> wakeUpEnds_;  // write ends of the monitors' pipes now open
  std::optional<std::string> failingStat_;
  uint64_t statFailures_ = 0;
};

}  // namespace zu::testing
