// ScopedConfigLock: holds a ReaderWriterLock, shared or exclusive, until it goes away, and
// for a writer also the configuration file's save lock (other savers of the file, in this
// process or another, wait for it within their bound).
//
// A writer takes the file's save lock first and the ReaderWriterLock second: a writer that
// waits for another program's save holds nothing of the driver, so the driver's readers never
// wait for another program. The guard remembers which mode it holds and releases exactly
// that, the ReaderWriterLock first. It can be moved (the driver's lock helpers return one)
// but not copied; a moved-from guard holds nothing.
//
// Thread-safety: one thread owns a guard; the lock must be released by the thread that took
// it, so a guard is not handed to another thread.
#pragma once

#include <memory>

#include "config/ini/ProfileSaveLock.h"
#include "driver/ReaderWriterLock.h"

namespace zu::driver {

class ScopedConfigLock {
 public:
  // Takes `lock` in the given mode (see ReaderWriterLock for what may throw).
  ScopedConfigLock(ReaderWriterLock& lock, bool exclusive) : lock_(&lock), exclusive_(exclusive) {
    if (exclusive_) {
      lock_->AcquireExclusive();
    } else {
      lock_->AcquireShared();
    }
  }
  // A writer of the file at `path`: takes its save lock (bounded, ProfileSaveLock.h), then
  // `lock` exclusive. *fileLocked receives Acquire's result; on any result but 0 the guard
  // holds nothing and held() is false. Throws std::bad_alloc, or what ReaderWriterLock throws.
  ScopedConfigLock(ReaderWriterLock& lock, const char* path, int32_t* fileLocked)
      : lock_(nullptr), exclusive_(true), fileLock_(std::make_unique<ProfileSaveLock>()) {
    *fileLocked = fileLock_->Acquire(path);
    if (*fileLocked != 0) return;
    lock.AcquireExclusive();  // on a throw fileLock_ releases the file
    lock_ = &lock;
  }
  ~ScopedConfigLock() { Release(); }

  ScopedConfigLock(ScopedConfigLock&& other) noexcept
      : lock_(other.lock_), exclusive_(other.exclusive_), fileLock_(std::move(other.fileLock_)) {
    other.lock_ = nullptr;
  }
  ScopedConfigLock& operator=(ScopedConfigLock&&) = delete;
  ScopedConfigLock(const ScopedConfigLock&) = delete;
  ScopedConfigLock& operator=(const ScopedConfigLock&) = delete;

  bool exclusive() const { return exclusive_; }
  bool held() const { return lock_ != nullptr; }

  // Releases early (before a change notice, or an instrument open); later calls do nothing.
  void Release() {
    if (lock_ != nullptr) {
      if (exclusive_) {
        lock_->ReleaseExclusive();
      } else {
        lock_->ReleaseShared();
      }
      lock_ = nullptr;
    }
    fileLock_.reset();
  }

 private:
  ReaderWriterLock* lock_;  // null once released
  bool exclusive_;
  std::unique_ptr<ProfileSaveLock> fileLock_;  // the file's save lock of a writer, or null
};

}  // namespace zu::driver
