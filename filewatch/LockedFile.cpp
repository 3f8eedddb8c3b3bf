#include "filewatch/LockedFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <stdexcept>

#include "foundation/os/SystemCalls.h"

namespace zuafa {
namespace {

using zu::dsc::os::Sys;

constexpr int kCreateAttempts = 25;
constexpr long kRetryPauseNs = 10 * 1000 * 1000;
constexpr size_t kReadBlock = 1024;

template <typename Call>
auto RetryOnInterrupt(Call call) {
  decltype(call()) result;
  do {
    result = call();
  } while (result == -1 && errno == EINTR);
  return result;
}

int OpenExisting(const char* path) {
  return RetryOnInterrupt([&] { return Sys().open(path, O_RDWR | O_CLOEXEC, 0); });
}

// Creates the file when nobody else has; losing that race is fine, the open that follows
// finds the other creator's file.
void CreateEmpty(const char* path) {
  const int fd = RetryOnInterrupt(
      [&] { return Sys().open(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666); });
  if (fd < 0) return;
  Sys().fchmod(fd, 0666);  // the umask must not narrow who may share the file
  RetryOnInterrupt([&] { return Sys().fsync(fd); });
  Sys().close(fd);  // never retried: Linux frees the descriptor even when close fails
}

void Pause() {
  struct timespec pause = {0, kRetryPauseNs};
  while (nanosleep(&pause, &pause) == -1 && errno == EINTR) {
  }
}

int OpenOrCreate(const char* path) {
  int fd = OpenExisting(path);
  for (int attempt = 0; fd < 0 && attempt < kCreateAttempts; ++attempt) {
    CreateEmpty(path);
    fd = OpenExisting(path);
    if (fd < 0) Pause();
  }
  if (fd < 0) throw std::runtime_error("Failed to open file");
  return fd;
}

bool Later(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

}  // namespace

LockedFile::LockedFile(const std::string& path, bool forWrite)
    : LockedFile(path.c_str(), forWrite) {}

LockedFile::LockedFile(const char* path, bool forWrite)
    : mode_(forWrite ? 1 : 0), fd_(OpenOrCreate(path)), exclusive_(forWrite), lock_(fd_) {
  try {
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
  zuerr::ErrorStatus ignored;
  lock_.Unlock(ignored);
  Sys().close(fd_);
}

std::string LockedFile::ReadAll() {
  if (RetryOnInterrupt([&] { return Sys().lseek(fd_, 0, SEEK_SET); }) == -1) {
    throw std::runtime_error("Failed to read file");
  }
  std::string content;
  char block[kReadBlock];
  for (;;) {
    const ssize_t got = RetryOnInterrupt([&] { return Sys().read(fd_, block, sizeof block); });
    if (got < 0) throw std::runtime_error("Failed to read file");
    if (got == 0) break;
    content.append(block, static_cast<size_t>(got));
  }
  return content;
}

void LockedFile::WriteAll(const std::string& content) {
  if (mode_ != 1) throw std::runtime_error("File not locked for write");
  struct stat before;
  const bool haveBefore = Sys().fstat(fd_, &before) == 0;
  if (RetryOnInterrupt([&] { return Sys().lseek(fd_, 0, SEEK_SET); }) == -1) {
    throw std::runtime_error("Failed to write file");
  }
  size_t written = 0;
  while (written < content.size()) {
    const ssize_t put = RetryOnInterrupt(
        [&] { return Sys().write(fd_, content.data() + written, content.size() - written); });
    if (put <= 0) throw std::runtime_error("Failed to write file");
    written += static_cast<size_t>(put);
  }
  if (RetryOnInterrupt([&] { return Sys().ftruncate(fd_, static_cast<off_t>(content.size())); }) ==
      -1) {
    throw std::runtime_error("Failed to truncate file");
  }
  if (RetryOnInterrupt([&] { return Sys().fsync(fd_); }) == -1) {
    throw std::runtime_error("Failed to fsync file");
  }
  if (haveBefore) BumpModificationTime(before.st_mtim);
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
