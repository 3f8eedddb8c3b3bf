// CacheThreadFaults: makes the cache thread's calls fail, through the system-call table, so a
// test can watch the thread live through the failure. Test support only (header-only).
//
// Armed faults: stat, open or read of one file (a read: of a descriptor opened on that file)
// fail with an errno or throw std::bad_alloc, as a read of a large file does when memory is
// exhausted; select fails with an errno. A fault fails a given number of calls or every call
// until it is disarmed; the test can wait until a number of calls have been made to fail.
// Calls of other files and kinds pass to the table that was in use before.
//
// REQUIRES: one instance at a time, created after the table below it (a CacheThreadProbe) and
// before the caches it affects, destroyed after them.
#pragma once

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "foundation/os/SystemCalls.h"

namespace zu::testing {

class CacheThreadFaults {
 public:
  enum class Call { kNone, kStat, kOpen, kRead, kSelect };
  static constexpr int kUntilDisarmed = -1;

  explicit CacheThreadFaults(std::string path)
      : path_(std::move(path)), below_(dsc::os::Sys()), calls_(below_) {
    calls_.stat = &Stat;
    calls_.open = &Open;
    calls_.close = &Close;
    calls_.read = &Read;
    calls_.select = &Select;
    instance_ = this;
    scope_.emplace(calls_);
  }
  ~CacheThreadFaults() {
    scope_.reset();
    instance_ = nullptr;
  }
  CacheThreadFaults(const CacheThreadFaults&) = delete;
  CacheThreadFaults& operator=(const CacheThreadFaults&) = delete;

  // The next `times` calls of `call` (kUntilDisarmed: all of them) fail with `error`, or
  // throw std::bad_alloc when `error` is ENOMEM and the call is a read. Replaces the fault
  // armed before; counts of failures go on.
  void Arm(Call call, int error, int times) {
    std::lock_guard<std::mutex> hold(mutex_);
    call_ = call;
    error_ = error;
    left_ = times;
  }
  void Disarm() { Arm(Call::kNone, 0, 0); }

  // Returns once `count` calls in all have been made to fail: true, or false when that has
  // not happened within a bound far above what a working thread needs.
  bool WaitForFailures(int count) {
    std::unique_lock<std::mutex> hold(mutex_);
    return changed_.wait_for(hold, std::chrono::seconds(60), [&] { return failures_ >= count; });
  }

 private:
  // Whether this call fails; when it does, the error to give. Counts the failure.
  static std::optional<int> Fails(Call call, bool onTheFile) {
    CacheThreadFaults* self = instance_;
    if (self == nullptr || !onTheFile) return std::nullopt;
    std::lock_guard<std::mutex> hold(self->mutex_);
    if (self->call_ != call || self->left_ == 0) return std::nullopt;
    if (self->left_ > 0) --self->left_;
    ++self->failures_;
    self->changed_.notify_all();
    return self->error_;
  }
  static const dsc::os::SystemCalls& Below() { return instance_->below_; }
  static bool IsTheFile(const char* path) { return instance_->path_ == path; }
  static bool IsTheFile(int fd) {
    std::lock_guard<std::mutex> hold(instance_->mutex_);
    return instance_->fds_.count(fd) != 0;
  }

  static int Stat(const char* path, struct stat* result) {
    if (const auto error = Fails(Call::kStat, IsTheFile(path))) {
      errno = *error;
      return -1;
    }
    return Below().stat(path, result);
  }
  static int Open(const char* path, int flags, mode_t mode) {
    if (const auto error = Fails(Call::kOpen, IsTheFile(path))) {
      errno = *error;
      return -1;
    }
    const int fd = Below().open(path, flags, mode);
    if (fd >= 0 && IsTheFile(path)) {
      std::lock_guard<std::mutex> hold(instance_->mutex_);
      instance_->fds_.insert(fd);
    }
    return fd;
  }
  static int Close(int fd) {
    {
      std::lock_guard<std::mutex> hold(instance_->mutex_);
      instance_->fds_.erase(fd);
    }
    return Below().close(fd);
  }
  static ssize_t Read(int fd, void* buffer, size_t count) {
    if (const auto error = Fails(Call::kRead, IsTheFile(fd))) {
      if (*error == ENOMEM) throw std::bad_alloc();
      errno = *error;
      return -1;
    }
    return Below().read(fd, buffer, count);
  }
  static int Select(int count, fd_set* read, fd_set* write, fd_set* except, struct timeval* limit) {
    if (const auto error = Fails(Call::kSelect, true)) {
      errno = *error;
      return -1;
    }
    return Below().select(count, read, write, except, limit);
  }

  static inline CacheThreadFaults* instance_ = nullptr;

  const std::string path_;
  const dsc::os::SystemCalls below_;
  dsc::os::SystemCalls calls_;
  std::optional<dsc::os::ScopedSystemCalls> scope_;
  std::mutex mutex_;
  std::condition_variable changed_;
  Call call_ = Call::kNone;  // guarded by mutex_, like the fields below
  int error_ = 0;
  int left_ = 0;
  int failures_ = 0;
  std::set<int> fds_;  // descriptors open on the file
};

}  // namespace zu::testing
