/*
 * Puts a complete copy of given content beside a file and lets a caller read, detect and remove
 * that copy. The content goes to a part file first, is synced and closed, and only then renamed to
 * the copy's name, so a writer killed midway leaves a part file but no half-written copy. A
 * directory that refuses the part file gives false; other write failures throw.
 */
#include "filewatch/internal/RewriteCopy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "filewatch/internal/FileBytes.h"
#include "foundation/os/SystemCalls.h"

namespace zuafa::internal {
namespace {

using zu::dsc::os::Sys;

std::string PartPath(const std::string& file) { return RewriteCopyPath(file) + ".part"; }

bool DirectoryRefuses(int error) { return error == EACCES || error == EPERM || error == EROFS; }

// Best effort: the rename is then durable before the file is touched. Some file systems
// cannot sync a directory; a kill needs no sync at all.
void SyncDirectoryOf(const std::string& file) {
  const size_t slash = file.rfind('/');
  // "data" gives ".", "/data" gives "/" and "/var/data" gives "/var".
  const std::string directory =
      slash == std::string::npos ? "." : slash == 0 ? "/" : file.substr(0, slash);
  const int fd = RetryOnInterrupt(
      [&] { return Sys().open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0); });
  if (fd < 0) return;
  RetryOnInterrupt([&] { return Sys().fsync(fd); });
  Sys().close(fd);
}

}  // namespace

std::string RewriteCopyPath(const std::string& file) { return file + ".rewrite"; }

bool WriteRewriteCopy(const std::string& file, const std::string& content, mode_t mode) {
  const std::string part = PartPath(file);
  // A part left by a writer that was killed may belong to another user: start afresh.
  if (Sys().unlink(part.c_str()) == -1 && DirectoryRefuses(errno)) {
    return false;
  }
  // O_EXCL refuses a file or link that appeared at this name since the unlink, and 0600 keeps
  // others out until fchmod sets the final mode.
  const int fd = RetryOnInterrupt([&] {
    return Sys().open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  });
  if (fd < 0) {
    if (DirectoryRefuses(errno)) return false;
    throw FileFailure("Failed to write file", errno);
  }
  const char* failed = nullptr;
  int error = 0;
  bool wrote = false;
  // Whoever may read the file may read the copy that stands in for it.
  if (Sys().fchmod(fd, mode) == -1) {
    failed = "Failed to write file";
  } else if (!WriteAt(fd, 0, content.data(), content.size(), wrote)) {
    failed = "Failed to write file";
  } else if (RetryOnInterrupt([&] { return Sys().fsync(fd); }) == -1) {
    failed = "Failed to fsync file";
  }
  // Taken before close and unlink, which could overwrite errno.
  if (failed != nullptr) error = errno;
  if (Sys().close(fd) == -1 && failed == nullptr) {
    failed = "Failed to write file";
    error = errno;
  }
  // rename replaces an older copy in one step, so a reader opens either the old content or the
  // new.
  if (failed == nullptr && Sys().rename(part.c_str(), RewriteCopyPath(file).c_str()) == -1) {
    failed = "Failed to write file";
    error = errno;
  }
  if (failed != nullptr) {
    Sys().unlink(part.c_str());
    throw FileFailure(failed, error);
  }
  SyncDirectoryOf(file);
  return true;
}

// A missing copy is a normal false and leaves content untouched; a failed read throws and may
// leave part of the text in it.
bool ReadRewriteCopy(const std::string& file, std::string& content) {
  const std::string copy = RewriteCopyPath(file);
  const int fd = RetryOnInterrupt([&] { return Sys().open(copy.c_str(), O_RDONLY | O_CLOEXEC, 0); });
  if (fd < 0) {
    if (errno == ENOENT) return false;
    throw FileFailure("Failed to read file", errno);
  }
  const bool read = ReadWhole(fd, content);
  const int error = errno;
  Sys().close(fd);
  if (!read) throw FileFailure("Failed to read file", error);
  return true;
}

bool RewriteCopyExists(const std::string& file) {
  struct stat info;
  // Any error but ENOENT counts as existing: with EACCES, say, a copy may be there and must not be
  // taken for absent.
  return Sys().stat(RewriteCopyPath(file).c_str(), &info) == 0 || errno != ENOENT;
}

bool RemoveRewriteCopy(const std::string& file) {
  // A copy that is already gone counts as removed.
  return Sys().unlink(RewriteCopyPath(file).c_str()) == 0 || errno == ENOENT;
}

}  // namespace zuafa::internal
