#include "host/commandline/OutputFile.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <string_view>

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
int WriteAll(int fd, std::string_view bytes) {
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

}  // namespace

OutputFileWriter::OutputFileWriter(const std::string& file) : file_(file) {
  if (file.empty()) Fail(file, ENOENT);
  target_ = FollowLinks(file);
  struct stat status {};
  bool exists = kit::Sys().lstat(target_.c_str(), &status) == 0;
  if (!exists && errno != ENOENT) Fail(file, errno);
  if (exists && !S_ISREG(status.st_mode)) {
    // Blocks on a FIFO until a reader opens it, as a shell redirection does.
    fd_ = kit::UniqueFd(kit::Sys().open(target_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC, 0));
    if (!fd_) Fail(file, errno);
    if (kit::Sys().fstat(fd_.get(), &status) != 0) Fail(file, errno);
    if (!S_ISREG(status.st_mode)) {
      inPlace_ = true;
      return;
    }
    // Replaced by a regular file meanwhile: replaced like one.
    fd_.Close();
  }
  if (exists) oldMode_ = status.st_mode & 07777;
  replacesOld_ = exists;
  // A new file gets 0666 less the umask, as any other created file.
  fd_ = CreateTemporary(file, target_, exists ? 0600 : 0666, &temporary_);
}

OutputFileWriter::~OutputFileWriter() {
  if (!temporary_.empty()) kit::Sys().unlink(temporary_.c_str());
}

void OutputFileWriter::Write(const char* data, size_t size) {
  if (const int error = WriteAll(fd_.get(), std::string_view(data, size)); error != 0) Fail(file_, error);
}

void OutputFileWriter::Commit() {
  const kit::ProgramSystemCalls& sys = kit::Sys();
  if (inPlace_) {
    if (const int closed = fd_.Close(); closed != 0) Fail(file_, closed);
    return;
  }
  int error = 0;
  if (replacesOld_ && sys.fchmod(fd_.get(), oldMode_) != 0) error = errno;
  if (error == 0 && sys.fsync(fd_.get()) != 0) error = errno;
  const int closed = fd_.Close();
  if (error == 0) error = closed;
  if (error == 0 && sys.rename(temporary_.c_str(), target_.c_str()) != 0) error = errno;
  if (error != 0) Fail(file_, error);  // the destructor removes the temporary file
  temporary_.clear();
  // The new name survives a power cut only once the directory is on disk too.
  kit::UniqueFd directory(sys.open(DirectoryOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
  if (!directory) Fail(file_, errno);
  error = sys.fsync(directory.get()) != 0 ? errno : 0;
  if (error != 0 && error != EINVAL) Fail(file_, error);  // EINVAL: a file system without it
}

void WriteOutputFile(const std::string& file, const std::string& bytes) {
  OutputFileWriter writer(file);
  writer.Write(bytes.data(), bytes.size());
  writer.Commit();
}

}  // namespace visasys
