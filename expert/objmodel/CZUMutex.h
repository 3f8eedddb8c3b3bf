// CZUMutex: a plain (non-recursive) mutex that records its owner.
//
// Lock() on a mutex that the record says is already held means the lock was taken twice by
// one thread or the record is broken: both are internal errors and stop the process.
// ProcessMutex() is the one process-wide instance that guards every reference count of the
// object model; it is constant-initialised, so it works before and during static
// initialisation, and it is destroyed when the library is unloaded.
// Thread-safety: safe for concurrent use. Never throws.
#pragma once

#include <pthread.h>

class CZUMutex {
 public:
  constexpr CZUMutex() noexcept = default;
  ~CZUMutex();
  CZUMutex(const CZUMutex&) = delete;
  CZUMutex& operator=(const CZUMutex&) = delete;

  void Lock() noexcept;
  void Unlock() noexcept;

  // The mutex behind all reference counts.
  static CZUMutex& ProcessMutex() noexcept;

 private:
  pthread_mutex_t mutex_ = PTHREAD_MUTEX_INITIALIZER;
  bool held_ = false;      // guarded by mutex_
  pthread_t owner_ = 0;    // guarded by mutex_; meaningful while held_
};

// Holds a CZUMutex for the lifetime of the object.
class CZUMutexLock {
 public:
  explicit CZUMutexLock(CZUMutex& mutex) noexcept : mutex_(mutex) { mutex_.Lock(); }
  ~CZUMutexLock() { mutex_.Unlock(); }
  CZUMutexLock(const CZUMutexLock&) = delete;
  CZUMutexLock& operator=(const CZUMutexLock&) = delete;

 private:
  CZUMutex& mutex_;
};
