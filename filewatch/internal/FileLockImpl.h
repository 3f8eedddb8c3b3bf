// zuafa::FileLock: an advisory whole-file lock (flock) on a descriptor it does not own.
//
// flock locks belong to the open file description: they exclude other processes, and other
// opens of the same file in this process, that lock the same way; they do nothing against
// writers that do not lock. Shared holders exclude exclusive ones. Closing the descriptor
// drops the lock, so the owner of the descriptor decides the lock's lifetime; the destructor
// of FileLock does nothing.
//
// Every operation comes in two forms: one records failures in the caller's ErrorStatus (and
// does nothing when it already holds an error), the other throws zuerr::Exception carrying a
// status of its own. Failures report -52008 "zuapalerr_osFault" with the errno detail, from
// zuafa/internal/FileLockImpl line 218 (blocking calls and unlock) or 237 (non-blocking).
// flock is repeated while it fails with EINTR.
//
// Thread-safety: the object holds only the descriptor; calls from several threads are as safe
// as the flock calls they make.
#pragma once

#include <cstdio>

#include "foundation/err/ErrorStatus.h"

namespace zuafa {

class FileLock {
 public:
  static constexpr char kSourceFile[] = "zuafa/internal/FileLockImpl";
  static constexpr int kLineBlocking = 218;
  static constexpr int kLineNonBlocking = 237;

  // Locks `fd`; with a status that already holds an error, locks nothing (descriptor -1).
  FileLock(int fd, zuerr::ErrorStatus& status);
  explicit FileLock(int fd) : fd_(fd) {}
  // The stream's descriptor (fileno).
  FileLock(FILE* stream, zuerr::ErrorStatus& status);
  explicit FileLock(FILE* stream);

  int descriptor() const { return fd_; }

  // Blocks until granted. True on success.
  bool LockShared(zuerr::ErrorStatus& status);
  bool LockShared();
  bool LockExclusive(zuerr::ErrorStatus& status);
  bool LockExclusive();

  // True when granted; false when another holder has a conflicting lock (no error) or on
  // failure (error in the status).
  bool TryLockShared(zuerr::ErrorStatus& status);
  bool TryLockShared();
  bool TryLockExclusive(zuerr::ErrorStatus& status);
  bool TryLockExclusive();

  // True when the lock was released.
  bool Unlock(zuerr::ErrorStatus& status);
  bool Unlock();

 private:
  bool Blocking(int operation, zuerr::ErrorStatus& status);
  bool NonBlocking(int operation, zuerr::ErrorStatus& status);

  int fd_;
};

}  // namespace zuafa
