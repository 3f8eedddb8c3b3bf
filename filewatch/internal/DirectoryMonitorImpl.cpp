/*
 * Blocks a thread until something happens in one of a set of watched directories, until another
 * thread asks it to stop, or until a time limit passes. Open creates a non-blocking pipe and an
 * inotify descriptor and adds one watch per path; WaitFor then selects on both descriptors and
 * reads an event when inotify is readable. RequestStop ends a wait by writing to the pipe. The
 * overloads that take a status record failures there, and the others run the same code under a
 * ThrowOnErrorStatus scope. A time-out counts as an error, so false with no error means a stop.
 */
#include "filewatch/internal/DirectoryMonitorImpl.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/select.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "foundation/err/DetailWriter.h"
#include "foundation/err/ErrorSite.h"
#include "foundation/err/StandardReports.h"
#include "foundation/err/ThrowOnErrorStatus.h"
#include "foundation/os/SystemCalls.h"

namespace zuafa {
namespace {

using zu::dsc::os::Sys;

constexpr size_t kFirstReadSize = 31;
constexpr size_t kReadSizeStep = 15;

// `line` is one of the kLine constants, so the error names the step that failed and not this
// helper. `err` is passed by value, which keeps errno from being overwritten on the way.
void ReportOsFault(zuerr::ErrorStatus& status, int line, int err) {
  zuerr::ReportErrno(status, zuerr::kOsFault,
                     zuerr::ErrorSite{DirectoryMonitor::kSourceFile, line, zuerr::kComponent,
                                      zuerr::kOsFaultConstant},
                     err);
}

void ReportTimedOut(zuerr::ErrorStatus& status, uint32_t timeLimitMs) {
  if (!status.SetError(
          zuerr::kOperationTimedOut,
          zuerr::ErrorSite{DirectoryMonitor::kSourceFile, DirectoryMonitor::kLineTimedOut,
                           zuerr::kComponent, zuerr::kOperationTimedOutConstant})) {
    return;
  }
  // Reached only when SetError returned true, so the detail is never attached to an error this
  // call did not set.
  zuerr::DetailWriter(status, status.DetailCursor())
      .Object("zuafa_debug")
      .Unsigned("requested_timeout_ms", timeLimitMs);
}

bool SetNonBlocking(int fd) {
  int rc;
  do {
    rc = Sys().fcntl(fd, F_SETFL, O_NONBLOCK);
  } while (rc == -1 && errno == EINTR);
  return rc != -1;
}

}  // namespace

// A failure leaves the object constructed with whatever Open had opened by then; the caller has to
// look at `status`.
DirectoryMonitor::DirectoryMonitor(const char* const* paths, size_t count,
                                   zuerr::ErrorStatus& status)
    : DirectoryMonitor() {
  Open(paths, count, status);
}

DirectoryMonitor::DirectoryMonitor(const char* path, zuerr::ErrorStatus& status)
    : DirectoryMonitor() {
  Open(&path, 1, status);
}

// Delegation makes the object complete before Open runs, so the destructor closes what Open
// opened when the scope below throws.
DirectoryMonitor::DirectoryMonitor(const char* const* paths, size_t count) : DirectoryMonitor() {
  zuerr::ThrowOnErrorStatus scope;
  Open(paths, count, scope);
}

DirectoryMonitor::DirectoryMonitor(const char* path) : DirectoryMonitor() {
  zuerr::ThrowOnErrorStatus scope;
  Open(&path, 1, scope);
}

// Each descriptor goes into its member as soon as it exists, so an early return needs no clean-up
// here: the destructor closes whatever is not -1.
void DirectoryMonitor::Open(const char* const* paths, size_t count, zuerr::ErrorStatus& status) {
  if (status.IsError()) return;
  int ends[2];
  // O_CLOEXEC: the host may start child processes, which must not inherit the pipe.
  if (Sys().pipe2(ends, O_CLOEXEC) == -1) {
    ReportOsFault(status, kLinePipe, errno);
    return;
  }
  pipeRead_ = ends[0];
  pipeWrite_ = ends[1];
  if (!SetNonBlocking(pipeRead_)) {
    ReportOsFault(status, kLinePipeReadEnd, errno);
    return;
  }
  if (!SetNonBlocking(pipeWrite_)) {
    ReportOsFault(status, kLinePipeWriteEnd, errno);
    return;
  }
  inotify_ = Sys().inotify_init1(IN_CLOEXEC);
  if (inotify_ == -1) {
    ReportOsFault(status, kLineInotifyInit, errno);
    return;
  }
  for (size_t i = 0; i < count; ++i) {
    int watch;
    do {
      watch = Sys().inotify_add_watch(inotify_, paths[i], kWatchMask);
    } while (watch == -1 && errno == EINTR);
    if (watch == -1) {
      ReportOsFault(status, kLineAddWatch, errno);
      return;
    }
    // Appending in path order makes a position in watches_ equal to the position in `paths`, which
    // WaitFor relies on for its result.
    if (!watches_.Append(watch, status)) return;
  }
}

DirectoryMonitor::~DirectoryMonitor() {
  if (inotify_ != -1) {
    for (size_t i = 0; i < watches_.size(); ++i) Sys().inotify_rm_watch(inotify_, watches_[i]);
  }
  watches_.Clear();
  // close is not repeated on EINTR: Linux has released the descriptor by then, and a second
  // close could hit one that another thread has just opened.
  if (pipeRead_ != -1) Sys().close(pipeRead_);
  if (pipeWrite_ != -1) Sys().close(pipeWrite_);
  if (inotify_ != -1) Sys().close(inotify_);
}

bool DirectoryMonitor::Wait(int* firedWatch, zuerr::ErrorStatus& status) {
  return WaitFor(kNoTimeLimit, firedWatch, status);
}

bool DirectoryMonitor::WaitFor(uint32_t timeLimitMs, int* firedWatch, zuerr::ErrorStatus& status) {
  if (status.IsError()) return false;
  // FD_SET on a descriptor outside the set would write past it.
  if (inotify_ < 0 || pipeRead_ < 0 || inotify_ >= FD_SETSIZE || pipeRead_ >= FD_SETSIZE) {
    ReportOsFault(status, kLineSelect, EBADF);
    return false;
  }
  // select takes the highest descriptor plus one, and either of the two may be the higher.
  const int highest = inotify_ > pipeRead_ ? inotify_ : pipeRead_;
  for (;;) {
    struct timeval limit;
    fd_set readable;
    int ready;
    do {
      // select overwrites the set, and on Linux the limit too, so both are built again before
      // every call. The limit therefore covers one select call, not the whole wait. 2500 ms
      // becomes 2 s and 500000 us.
      FD_ZERO(&readable);
      FD_SET(inotify_, &readable);
      FD_SET(pipeRead_, &readable);
      if (timeLimitMs != kNoTimeLimit) {
        limit.tv_sec = static_cast<time_t>(timeLimitMs / 1000);
        limit.tv_usec = static_cast<suseconds_t>((timeLimitMs % 1000) * 1000);
      }
      ready = Sys().select(highest + 1, &readable, nullptr, nullptr,
                           timeLimitMs != kNoTimeLimit ? &limit : nullptr);
    } while (ready == -1 && errno == EINTR);
    if (ready == -1) {
      ReportOsFault(status, kLineSelect, errno);
      return false;
    }
    if (ready == 0) {
      ReportTimedOut(status, timeLimitMs);
      return false;
    }
    if (FD_ISSET(pipeRead_, &readable)) return false;  // stop wins over pending events

    uint32_t mask = 0;
    int watch = -1;
    if (!ReadFirstEvent(&mask, &watch, status)) return false;
    // An overflow event belongs to no watch (its descriptor is -1), so it is not reported and the
    // wait goes on.
    if ((mask & IN_Q_OVERFLOW) != 0) continue;
    if (firedWatch != nullptr) {
      // Turns the kernel's watch descriptor into an index: with two paths, an event from the
      // second gives 1. A descriptor not in the list gives watches_.size(), so callers must check
      // the range.
      size_t index = 0;
      while (index < watches_.size() && watches_[index] != watch) ++index;
      *firedWatch = static_cast<int>(index);
    }
    return true;
  }
}

bool DirectoryMonitor::ReadFirstEvent(uint32_t* mask, int* watch, zuerr::ErrorStatus& status) {
  // The kernel refuses (EINVAL) a buffer too small for the next event, so the read grows
  // until the event fits. Later events in the same read are dropped: a wake-up is a wake-up.
  zu::htl::GrowableArray<char> buffer;
  size_t request = kFirstReadSize;
  for (;;) {
    if (!buffer.Reserve(request, status)) return false;
    const ssize_t got = Sys().read(inotify_, buffer.data(), request);
    if (got >= static_cast<ssize_t>(sizeof(struct inotify_event))) break;
    // A result too short for a header is treated like EINVAL. errno is looked at only when read
    // returned -1, since otherwise it is stale; EINTR repeats the read at the same size.
    if (got >= 0 || errno == EINVAL) {
      request += kReadSizeStep;
    } else if (errno != EINTR) {
      ReportOsFault(status, kLineRead, errno);
      return false;
    }
  }
  struct inotify_event event;
  // Copied out because a char buffer need not be aligned for the struct.
  std::memcpy(&event, buffer.data(), sizeof event);
  *mask = event.mask;
  *watch = event.wd;
  return true;
}

// Nothing here drains the pipe, so a stop is permanent: it also ends waits that begin after it.
void DirectoryMonitor::RequestStop() {
  static const char kZeros[4] = {0, 0, 0, 0};
  // A full pipe (EAGAIN) is already readable, which is all a stop needs.
  while (Sys().write(pipeWrite_, kZeros, sizeof kZeros) == -1 && errno == EINTR) {
  }
}

bool DirectoryMonitor::Wait() {
  zuerr::ThrowOnErrorStatus scope;
  return Wait(nullptr, scope);
}

bool DirectoryMonitor::Wait(int* firedWatch) {
  zuerr::ThrowOnErrorStatus scope;
  return Wait(firedWatch, scope);
}

bool DirectoryMonitor::WaitFor(uint32_t timeLimitMs, int* firedWatch) {
  zuerr::ThrowOnErrorStatus scope;
  return WaitFor(timeLimitMs, firedWatch, scope);
}

}  // namespace zuafa
