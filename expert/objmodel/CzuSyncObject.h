// Pollex::CzuSyncObject: an abstract lock, and CzuScopedLock, the holder that releases it.
//
// Virtual slots, in order: destructor (two entries), SetOwner, Lock, Unlock. Lock reports 1
// when the lock is held. Implementations say whether they are recursive.
#pragma once

namespace Pollex {

class CzuSyncObject {
 public:
  virtual ~CzuSyncObject() = default;
  // Records an owner pointer for diagnostics; the lock never uses it.
  virtual void SetOwner(void* owner) = 0;
  virtual int Lock() = 0;
  virtual void Unlock() = 0;
};

// Takes `lock` for the lifetime of the holder (when it is not null) and releases it at the end
// of the scope if it was taken. Unlock() releases early.
class CzuScopedLock {
 public:
  explicit CzuScopedLock(CzuSyncObject* lock) : lock_(lock), locked_(false) {
    if (lock_ != nullptr) locked_ = (lock_->Lock() != 0);
  }
  ~CzuScopedLock() { Unlock(); }
  CzuScopedLock(const CzuScopedLock&) = delete;
  CzuScopedLock& operator=(const CzuScopedLock&) = delete;

  void Unlock() {
    if (locked_) {
      locked_ = false;
      lock_->Unlock();
    }
  }

 private:
  CzuSyncObject* lock_;
  bool locked_;
};

}  // namespace Pollex
