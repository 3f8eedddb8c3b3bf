// ScopedConfigLock: holds a ReaderWriterLock, shared or exclusive, until it goes away, and
// for a writer also the configuration file's save lock (other processes' savers wait).
//
// The guard remembers which mode it holds and releases exactly that, the file lock first. It can be moved (the
// driver's lock helpers return one) but not copied; a moved-from guard holds nothing.
//
// Thread-safety: one thread owns a guard; the lock must be released by the thread that took
// it, so a guard is not handed to another thread.
#pragma once

#include "config/VisaConfigStore.h"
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
  ~ScopedConfigLock() { Release(); }

  ScopedConfigLock(ScopedConfigLock&& other) noexcept
      : lock_(other.lock_), exclusive_(other.exclusive_), fileLockOf_(other.fileLockOf_) {
    other.lock_ = nullptr;
    other.fileLockOf_ = nullptr;
  }
  ScopedConfigLock& operator=(ScopedConfigLock&&) = delete;
  ScopedConfigLock(const ScopedConfigLock&) = delete;
  ScopedConfigLock& operator=(const ScopedConfigLock&) = delete;

  bool exclusive() const { return exclusive_; }
  bool held() const { return lock_ != nullptr; }

  // Takes the save lock of `store`'s file too, until the guard releases. Returns the
  // store's result (0 when held). REQUIRES: exclusive, and no file lock held by this guard.
  int32_t LockFile(VisaConfigStore* store) {
    const int32_t r = VisaConfigLockFile(store);
    if (r == VISACFG_OK) fileLockOf_ = store;
    return r;
  }

  // Releases early (before a change notice, for one); later calls do nothing.
  void Release() {
    if (fileLockOf_ != nullptr) VisaConfigUnlockFile(fileLockOf_);
    fileLockOf_ = nullptr;
    if (lock_ == nullptr) return;
    if (exclusive_) {
      lock_->ReleaseExclusive();
    } else {
      lock_->ReleaseShared();
    }
    lock_ = nullptr;
  }

 private:
  ReaderWriterLock* lock_;  // null once released
  bool exclusive_;
  VisaConfigStore* fileLockOf_ = nullptr;  // the store whose file lock is held, or null
};

}  // namespace zu::driver
