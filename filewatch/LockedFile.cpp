#include "filewatch/LockedFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <stdexcept>

#include "filewatch/internal/FileBytes.h"
#include "filewatch/internal/RewriteCopy.h"
#include "foundation/os/SystemCalls.h"

namespace zuafa {
namespace {

using internal::FileFailure;
using internal::RetryOnInterrupt;
using zu::dsc::os::Sys;

constexpr int kCreateAttempts = 25;
constexpr long kRetryPauseNs = 10 * 1000 * 1000;
// The first byte of a file while it is rewritten in place (see the header).
constexpr char kTornMark = '\0';

int OpenExisting(const char* path, bool forWrite) {
  const int flags = (forWrite ? O_RDWR : O_RDONLY) | O_CLOEXEC;
  return RetryOnInterrupt([&] { return Sys().open(path, flags, 0); });
}

// Creates the file when nobody else has; losing that race is fine, the open that follows
// finds the other creator's file. The errno of a create that failed otherwise, or 0.
int CreateEmpty(const char* path) {
  const int fd = RetryOnInterrupt(
      [&] { return Sys().open(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666); });
  if (fd < 0) return errno == EEXIST ? 0 : errno;
  Sys().fchmod(fd, 0666);  // the umask must not narrow who may share the file
  RetryOnInterrupt([&] { return Sys().fsync(fd); });
  Sys().close(fd);  // never retried: Linux frees the descriptor even when close fails
  return 0;
}

void Pause() {
  struct timespec pause = {0, kRetryPauseNs};
  while (nanosleep(&pause, &pause) == -1 && errno == EINTR) {
  }
}

int OpenOrCreate(const char* path, bool forWrite, LockedFile::IfMissing ifMissing) {
  int fd = OpenExisting(path, forWrite);
  if (fd < 0 && ifMissing == LockedFile::IfMissing::kFail) {
    throw FileFailure("Failed to open file", errno);
  }
  // The reason told is the create's when it failed (a read-only file system, a directory
  // that cannot be written), else the open's.
  int error = errno;
  for (int attempt = 0; fd < 0 && attempt < kCreateAttempts; ++attempt) {
    const int createError = CreateEmpty(path);
    fd = OpenExisting(path, forWrite);
    if (fd < 0) {
      // A reader of a file that nobody has written, where it may not be created: an empty
      // file, which is what it would have created. Nothing to lock.
      if (!forWrite && errno == ENOENT &&
          (createError == EROFS || createError == EACCES || createError == EPERM)) {
        return -1;
      }
      error = createError != 0 ? createError : errno;
      Pause();
    }
  }
  if (fd < 0) throw FileFailure("Failed to open file", error);
  return fd;
}

bool Later(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

}  // namespace

LockedFile::LockedFile(const std::string& path, bool forWrite, IfMissing ifMissing)
    : LockedFile(path.c_str(), forWrite, ifMissing) {}

LockedFile::LockedFile(const char* path, bool forWrite, IfMissing ifMissing)
    : mode_(forWrite ? 1 : 0),
      fd_(OpenOrCreate(path, forWrite, ifMissing)),
      exclusive_(forWrite),
      lock_(fd_) {
  try {
    path_ = path;
    if (fd_ < 0) return;  // a missing file read as empty
    if (exclusive_) {
      lock_.LockExclusive();
    } else {
      lock_.LockShared();
    }
  } catch (...) {
    Sys().close(fd_);
    throw;
  }
}

LockedFile::~LockedFile() {
  if (fd_ < 0) return;
  zuerr::ErrorStatus ignored;
  lock_.Unlock(ignored);
  Sys().close(fd_);
}

std::string LockedFile::ReadAll() {
  std::string content;
  if (fd_ < 0) return content;
  if (!internal::ReadWhole(fd_, content)) throw FileFailure("Failed to read file", errno);
  torn_ = false;
  if (content.empty() || content[0] != kTornMark) {
    // A copy beside a whole file was left by a writer gone after it finished (or before it
    // began): the file is the truth. Only a writer may remove it.
    if (exclusive_) internal::RemoveRewriteCopy(path_);
    return content;
  }
  std::string copy;
  if (!internal::ReadRewriteCopy(path_, copy)) {
    torn_ = true;
    return content;
  }
  if (exclusive_) {
    // Finish the rewrite that was cut short; cut short again, it stays torn with its copy.
    bool changed = false;
    RewriteInPlace(copy, nullptr, content.size(), changed);
    internal::RemoveRewriteCopy(path_);
  }
  return copy;
}

void LockedFile::WriteAll(const std::string& content) { Rewrite(content, nullptr); }

void LockedFile::WriteAll(const std::string& content, char padding) {
  Rewrite(content, &padding);
}

// With padding and no kill, the file holds a whole content after every call: the old one
// (followed by padding once the file was lengthened), the new one followed by padding, then
// the new one. In between it is marked torn, with the copy beside it.
void LockedFile::Rewrite(const std::string& content, const char* padding) {
  if (mode_ != 1) throw std::runtime_error("File not locked for write");
  if (!content.empty() && content[0] == kTornMark) {
    throw std::invalid_argument("A content beginning with NUL would read as a torn file");
  }
  struct stat before;
  // The old length says how much to pad or claim, the mode who may read the copy.
  if (Sys().fstat(fd_, &before) != 0) throw FileFailure("Failed to write file", errno);
  const size_t oldLength = static_cast<size_t>(before.st_size);
  if (!internal::WriteRewriteCopy(path_, content, before.st_mode & 0666) &&
      internal::RewriteCopyExists(path_)) {
    // Readers would take that stale copy for this rewrite's, should it be cut short.
    throw FileFailure("Failed to write file", EACCES);
  }
  bool changed = false;
  try {
    if (padding != nullptr && content.size() > oldLength) {
      // Claim the room first: a full disk then fails while the old content is still whole.
      const std::string room(content.size() - oldLength, *padding);
      if (!internal::WriteAt(fd_, static_cast<off_t>(oldLength), room.data(), room.size(),
                             changed)) {
        const int error = errno;
        internal::RemoveRewriteCopy(path_);
        throw FileFailure("Failed to write file", error);
      }
    }
    RewriteInPlace(content, padding, oldLength, changed);
  } catch (...) {
    // Readers go by the modification time; a half-done rewrite has changed the file too.
    if (changed) BumpModificationTime(before.st_mtim);
    throw;
  }
  internal::RemoveRewriteCopy(path_);
  BumpModificationTime(before.st_mtim);
}

// Mark, write all but the first byte, cut, sync, then the first byte and sync: the file is
// whole exactly when it is no longer marked. Throws with the file still marked when it is
// not whole; after a failed cut or sync that left it whole (padded), unmarks it first.
void LockedFile::RewriteInPlace(const std::string& content, const char* padding,
                                size_t oldLength, bool& changed) {
  std::string padded;
  const std::string* bytes = &content;
  if (padding != nullptr && content.size() < oldLength) {
    // Should the cut below fail, the old content's tail is not left behind the new one.
    padded = content;
    padded.resize(oldLength, *padding);
    bytes = &padded;
  }
  const auto sync = [&] { return RetryOnInterrupt([&] { return Sys().fsync(fd_); }) == 0; };
  if (!internal::WriteAt(fd_, 0, &kTornMark, 1, changed) || !sync()) {
    throw FileFailure("Failed to write file", errno);
  }
  if (bytes->size() > 1 &&
      !internal::WriteAt(fd_, 1, bytes->data() + 1, bytes->size() - 1, changed)) {
    throw FileFailure("Failed to write file", errno);
  }
  const char* failed = nullptr;
  int error = 0;
  const bool cut =
      RetryOnInterrupt([&] { return Sys().ftruncate(fd_, static_cast<off_t>(content.size())); }) == 0;
  if (!cut) {
    // Without padding the old tail is still there: the file stays torn.
    if (bytes == &content) throw FileFailure("Failed to truncate file", errno);
    failed = "Failed to truncate file";
    error = errno;
  } else if (!sync()) {
    failed = "Failed to fsync file";
    error = errno;
  }
  const size_t length = cut ? content.size() : bytes->size();
  if (length > 0 && (!internal::WriteAt(fd_, 0, bytes->data(), 1, changed) || !sync())) {
    throw FileFailure("Failed to write file", errno);
  }
  if (failed != nullptr) throw FileFailure(failed, error);
}

// The kernel stamps writes with a coarse clock (one tick is several milliseconds), so two
// rewrites in a row can carry the same time and a reader that looked in between would miss
// the second. Best effort: setting a time needs ownership of the file, and without it the
// kernel's own time stays.
void LockedFile::BumpModificationTime(const struct timespec& before) {
  struct stat after;
  if (Sys().fstat(fd_, &after) != 0 || Later(after.st_mtim, before)) return;
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1] = before;
  if (++times[1].tv_nsec == 1000000000L) {
    times[1].tv_nsec = 0;
    ++times[1].tv_sec;
  }
  Sys().futimens(fd_, times);
}

}  // namespace zuafa
