#include "host/commandline/OutputFile.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>

#include "host/client/Errors.h"
#include "kit/ErrnoText.h"
#include "kit/ProgramSystemCalls.h"
#include "kit/UniqueFd.h"

namespace visasys {

namespace {

// Symbolic links followed before giving up, as the kernel does (ELOOP).
constexpr int kMaxLinks = 40;
constexpr int kNameAttempts = 100;

[[noreturn]] void Fail(const std::string& file, int error) {
  throw HostError(kExitFile, "cannot write " + file, kit::ErrnoText(error));
}

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The name that `file` leads to through symbolic links; it may not exist yet.
std::string FollowLinks(const std::string& file) {
  std::string current = file;
  for (int hops = 0; hops <= kMaxLinks; ++hops) {
    struct stat status {};
    if (kit::Sys().lstat(current.c_str(), &status) != 0) {
      if (errno == ENOENT) return current;
      Fail(file, errno);
    }
    if (!S_ISLNK(status.st_mode)) return current;
    char target[PATH_MAX];
    const ssize_t length = kit::Sys().readlink(current.c_str(), target, sizeof target);
    if (length < 0) Fail(file, errno);
    if (static_cast<size_t>(length) >= sizeof target) Fail(file, ENAMETOOLONG);
    const std::string next(target, static_cast<size_t>(length));
    current = next.front() == '/' ? next : DirectoryOf(current) + "/" + next;
  }
  Fail(file, ELOOP);
}

// 0 when all of `bytes` went to `fd`, else the errno.
int WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t written = kit::Sys().write(fd, bytes.data() + done, bytes.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return errno;
    if (written == 0) return EIO;
    done += static_cast<size_t>(written);
  }
  return 0;
}

// Writes into the existing non-regular file `target`. False when it turned out to be a
// regular file after all (it was replaced meanwhile): then it is replaced like one.
bool WriteInPlace(const std::string& file, const std::string& target, const std::string& bytes) {
  // Blocks on a FIFO until a reader opens it, as a shell redirection does.
  kit::UniqueFd fd(kit::Sys().open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC, 0));
  if (!fd) Fail(file, errno);
  struct stat status {};
  if (kit::Sys().fstat(fd.get(), &status) != 0) Fail(file, errno);
  if (S_ISREG(status.st_mode)) return false;
  const int error = WriteAll(fd.get(), bytes);
  const int closed = fd.Close();
  if (error != 0) Fail(file, error);
  if (closed != 0) Fail(file, closed);
  return true;
}

// A new file of a unique name beside `target`; `mode` as for open(2).
kit::UniqueFd CreateTemporary(const std::string& file, const std::string& target, mode_t mode, std::string* name) {
  std::random_device source;
  std::uniform_int_distribution<unsigned long> pick;
  const std::string prefix = DirectoryOf(target) + "/." + BaseName(target) + ".";
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, "%06lx.tmp", pick(source) & 0xFFFFFFul);
    *name = prefix + suffix;
    kit::UniqueFd fd(kit::Sys().open(name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, mode));
    if (fd) return fd;
    if (errno != EEXIST && errno != EINTR) Fail(file, errno);
  }
  Fail(file, EEXIST);
}

// Replaces (or creates) the regular file `target` through a temporary file. `old` is the
// status of the file replaced, null when there is none.
void Replace(const std::string& file, const std::string& target, const struct stat* old,
             const std::string& bytes) {
  std::string temporary;
  // A new file gets 0666 less the umask, as any other created file.
  kit::UniqueFd fd = CreateTemporary(file, target, old != nullptr ? 0600 : 0666, &temporary);
  const kit::ProgramSystemCalls& sys = kit::Sys();
  int error = WriteAll(fd.get(), bytes);
  if (error == 0 && old != nullptr && sys.fchmod(fd.get(), old->st_mode & 07777) != 0) error = errno;
  if (error == 0 && sys.fsync(fd.get()) != 0) error = errno;
  const int closed = fd.Close();
  if (error == 0) error = closed;
  if (error == 0 && sys.rename(temporary.c_str(), target.c_str()) != 0) error = errno;
  if (error != 0) {
    sys.unlink(temporary.c_str());
    Fail(file, error);
  }
  // The new name survives a power cut only once the directory is on disk too.
  kit::UniqueFd directory(sys.open(DirectoryOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
  if (!directory) Fail(file, errno);
  error = sys.fsync(directory.get()) != 0 ? errno : 0;
  if (error != 0 && error != EINVAL) Fail(file, error);  // EINVAL: a file system without it
}

}  // namespace

void WriteOutputFile(const std::string& file, const std::string& bytes) {
  if (file.empty()) Fail(file, ENOENT);
  const std::string target = FollowLinks(file);
  struct stat status {};
  if (kit::Sys().lstat(target.c_str(), &status) != 0) {
    if (errno != ENOENT) Fail(file, errno);
    Replace(file, target, nullptr, bytes);
    return;
  }
  if (!S_ISREG(status.st_mode)) {
    if (WriteInPlace(file, target, bytes)) return;
    if (kit::Sys().lstat(target.c_str(), &status) != 0) Fail(file, errno);
  }
  Replace(file, target, &status, bytes);
}

}  // namespace visasys
