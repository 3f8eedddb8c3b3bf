/*
 * Turns shared, exclusive and unlock requests into flock calls and their failures into reports.
 * Each public operation with a status only picks a flag: the waiting ones and unlock go through
 * Blocking, the trying ones through NonBlocking, and these two check the status, make the call and
 * report. The forms without a status run the same path with a local one that throws.
 */
#include "filewatch/internal/FileLockImpl.h"

#include <sys/file.h>

#include <cerrno>

#include "foundation/err/ErrorSite.h"
#include "foundation/err/StandardReports.h"
#include "foundation/err/ThrowOnErrorStatus.h"
#include "foundation/os/SystemCalls.h"

namespace zuafa {
namespace {

int FlockRetrying(int fd, int operation) {
  int result;
  do {
    result = zu::dsc::os::Sys().flock(fd, operation);
  } while (result == -1 && errno == EINTR);
  return result;
}

void ReportFlock(zuerr::ErrorStatus& status, int line, int err) {
  zuerr::ReportErrno(
      status, zuerr::kOsFault,
      zuerr::ErrorSite{FileLock::kSourceFile, line, zuerr::kComponent, zuerr::kOsFaultConstant},
      err);
}

}  // namespace

// The descriptor -1 makes a later flock with a clear status fail with EBADF instead of locking the
// file.
FileLock::FileLock(int fd, zuerr::ErrorStatus& status) : fd_(status.IsError() ? -1 : fd) {}

FileLock::FileLock(FILE* stream, zuerr::ErrorStatus& status)
    : fd_(status.IsError() ? -1 : fileno(stream)) {}

FileLock::FileLock(FILE* stream) : fd_(fileno(stream)) {}

bool FileLock::Blocking(int operation, zuerr::ErrorStatus& status) {
  if (status.IsError()) return false;
  if (FlockRetrying(fd_, operation) == 0) return true;
  ReportFlock(status, kLineBlocking, errno);
  return false;
}

bool FileLock::NonBlocking(int operation, zuerr::ErrorStatus& status) {
  if (status.IsError()) return false;
  if (FlockRetrying(fd_, operation | LOCK_NB) == 0) return true;
  const int err = errno;
  // A conflicting holder is an ordinary answer, not a failure: false is returned and the status
  // stays clear.
  if (err == EWOULDBLOCK) return false;
  ReportFlock(status, kLineNonBlocking, err);
  return false;
}

bool FileLock::LockShared(zuerr::ErrorStatus& status) { return Blocking(LOCK_SH, status); }
bool FileLock::LockExclusive(zuerr::ErrorStatus& status) { return Blocking(LOCK_EX, status); }
bool FileLock::TryLockShared(zuerr::ErrorStatus& status) { return NonBlocking(LOCK_SH, status); }
bool FileLock::TryLockExclusive(zuerr::ErrorStatus& status) { return NonBlocking(LOCK_EX, status); }
bool FileLock::Unlock(zuerr::ErrorStatus& status) { return Blocking(LOCK_UN, status); }

bool FileLock::LockShared() {
  zuerr::ThrowOnErrorStatus scope;
  return LockShared(scope);
}
bool FileLock::LockExclusive() {
  zuerr::ThrowOnErrorStatus scope;
  return LockExclusive(scope);
}
// A refused lock leaves the local status without error, so this returns false; only real failures
// throw.
bool FileLock::TryLockShared() {
  zuerr::ThrowOnErrorStatus scope;
  return TryLockShared(scope);
}
bool FileLock::TryLockExclusive() {
  zuerr::ThrowOnErrorStatus scope;
  return TryLockExclusive(scope);
}
bool FileLock::Unlock() {
  zuerr::ThrowOnErrorStatus scope;
  return Unlock(scope);
}

}  // namespace zuafa
