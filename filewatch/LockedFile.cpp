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

void LockedFile::WriteAll(const std::string& content) { Rewrite(content, nullptr); }

void LockedFile::WriteAll(const std::string& content, char padding) {
  Rewrite(content, &padding);
}

// With padding, the file holds a whole content after every call: the old one (followed by
// padding once the file was lengthened), the new one followed by padding, then the new one.
void LockedFile::Rewrite(const std::string& content, const char* padding) {
  if (mode_ != 1) throw std::runtime_error("File not locked for write");
  struct stat before;
  const bool haveBefore = Sys().fstat(fd_, &before) == 0;
  // Without the old length the new content could leave part of the old one behind it.
  if (padding != nullptr && !haveBefore) throw std::runtime_error("Failed to write file");
  const size_t oldLength = haveBefore ? static_cast<size_t>(before.st_size) : 0;
  bool changed = false;
  const auto fail = [&](const char* message) {
    // Readers go by the modification time; a half-done rewrite has changed the file too.
    if (changed && haveBefore) BumpModificationTime(before.st_mtim);
    throw std::runtime_error(message);
  };
  const auto put = [&](off_t at, const char* bytes, size_t count) {
    if (RetryOnInterrupt([&] { return Sys().lseek(fd_, at, SEEK_SET); }) == -1) return false;
    for (size_t done = 0; done < count;) {
      const ssize_t n =
          RetryOnInterrupt([&] { return Sys().write(fd_, bytes + done, count - done); });
      if (n <= 0) return false;
      changed = true;
      done += static_cast<size_t>(n);
    }
    return true;
  };

  std::string padded;
  const std::string* bytes = &content;
  if (padding != nullptr && content.size() > oldLength) {
    // Claim the room first: a full disk then fails while the old content is still whole.
    const std::string room(content.size() - oldLength, *padding);
    if (!put(static_cast<off_t>(oldLength), room.data(), room.size())) fail("Failed to write file");
  } else if (padding != nullptr && content.size() < oldLength) {
    // Should the cut below fail, the old content's tail is not left behind the new one.
    padded = content;
    padded.resize(oldLength, *padding);
    bytes = &padded;
  }
  if (!put(0, bytes->data(), bytes->size())) fail("Failed to write file");
  if (RetryOnInterrupt([&] { return Sys().ftruncate(fd_, static_cast<off_t>(content.size())); }) ==
      -1) {
    fail("Failed to truncate file");
  }
  if (RetryOnInterrupt([&] { return Sys().fsync(fd_); }) == -1) fail("Failed to fsync file");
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
