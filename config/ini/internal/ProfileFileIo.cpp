#include "config/ini/internal/ProfileFileIo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "config/ini/ProfileSaveLock.h"
#include "config/ini/internal/ProfileParser.h"
#include "config/ini/internal/ProfileWriter.h"
#include "foundation/os/SystemCalls.h"
#include "foundation/text/DirectoryOfPath.h"

namespace profile {
namespace {

using zu::dsc::os::Sys;

constexpr size_t kReadBlock = 64 * 1024;
constexpr mode_t kNewFileMode = 0666;  // less the umask

int OpenRetrying(const char* path, int flags, mode_t mode) {
  int fd;
  do {
    fd = Sys().open(path, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

ssize_t ReadRetrying(int fd, char* buffer, size_t size) {
  ssize_t n;
  do {
    n = Sys().read(fd, buffer, size);
  } while (n < 0 && errno == EINTR);
  return n;
}

bool WriteAll(int fd, const std::string& bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = Sys().write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

bool SyncRetrying(int fd) {
  int r;
  do {
    r = Sys().fsync(fd);
  } while (r < 0 && errno == EINTR);
  return r == 0;
}

// A refusal by the system, as opposed to a fault: the caller may try again later.
bool IsAccessRefusal(int error) {
  return error == EACCES || error == EPERM || error == EROFS || error == EEXIST ||
         error == ETXTBSY;
}

void StampFrom(const struct stat& st, ProfileFileStamp* stamp) {
  stamp->exists = 1;
  stamp->mtimeSeconds = static_cast<int64_t>(st.st_mtim.tv_sec);
  stamp->mtimeNanoseconds = static_cast<int64_t>(st.st_mtim.tv_nsec);
  stamp->size = static_cast<int64_t>(st.st_size);
  stamp->inode = static_cast<uint64_t>(st.st_ino);
  stamp->device = static_cast<uint64_t>(st.st_dev);
}

// Durability of a rename: the directory entry itself must reach the disk.
bool SyncDirectory(const std::string& directory) {
  int fd = OpenRetrying(directory.c_str(), O_RDONLY | O_DIRECTORY, 0);
  if (fd < 0) return false;
  bool ok = SyncRetrying(fd);
  Sys().close(fd);
  return ok;
}

// Proves that the target may be written before anything is created next to it: an existing
// file is opened for writing; for a new one the directory must let this process create a
// file. (A new target is not probed by creating and removing it: if the removal failed, an
// empty file would be left where there was none.)
int32_t ProveWriteAccess(const std::string& target, bool existed, const std::string& directory) {
  if (!existed) {
    return Sys().access(directory.c_str(), W_OK | X_OK) == 0 ? PROFILE_OK : PROFILE_E_ACCESS;
  }
  int fd = OpenRetrying(target.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK, 0);
  if (fd < 0) return PROFILE_E_ACCESS;
  Sys().close(fd);
  return PROFILE_OK;
}

// Gives the new file the mode, owner and group of the one it replaces. A saver that may
// not give a file away (not root, the old file someone else's) keeps the group if it may
// and the file becomes its own: the configuration is saved all the same, with its old mode.
bool TakeOverAttributes(int fd, const struct stat& old) {
  struct stat now;
  if (Sys().fstat(fd, &now) != 0) return false;
  if (now.st_uid != old.st_uid || now.st_gid != old.st_gid) {
    if (Sys().fchown(fd, old.st_uid, old.st_gid) != 0 && now.st_gid != old.st_gid) {
      Sys().fchown(fd, static_cast<uid_t>(-1), old.st_gid);
    }
  }
  // After the owner: a change of owner may clear set-id bits.
  return Sys().fchmod(fd, old.st_mode & 07777) == 0;
}

// A leftover temporary file of a saver that died is removed; O_EXCL then refuses a link
// planted under the name. REQUIRES: the save lock of the target is held, so no live saver
// of ours is writing it.
int OpenTemporary(const std::string& temporary, mode_t mode) {
  Sys().unlink(temporary.c_str());
  return OpenRetrying(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY,
                      mode);
}

// Whether the file at `path` is the one `expected` describes (exists 0: no file there).
bool StillAsExpected(const char* path, const ProfileFileStamp* expected) {
  if (expected == nullptr) return true;
  ProfileFileStamp now;
  ProfileStatFile(path, &now);
  if (!expected->exists) return !now.exists;
  return now == *expected;
}

int32_t SaveSafely(ProfileDocument& doc, const char* path, const std::string& bytes,
                   const ProfileFileStamp* expected, int32_t* renamed) {
  std::string newPath(path);
  // A symbolic link at the path stays: the file it names is replaced, from beside it.
  std::string target;
  int32_t resolved = ResolveSaveTarget(newPath, &target);
  if (resolved != PROFILE_OK) return resolved;
  const std::string temporary = TemporaryPathFor(target);
  const std::string directory = zu::text::DirectoryOfPath(target);

  ProfileSaveLock lock;
  // The target is resolved already: the lock need not follow the links again.
  int32_t locked = lock.Acquire(target.c_str());
  if (locked != PROFILE_OK) return locked;

  struct stat old;
  bool existed = Sys().stat(target.c_str(), &old) == 0;
  if (!existed && errno != ENOENT) return PROFILE_E_ACCESS;
  // A FIFO, device or directory under the name is not a configuration to replace.
  if (existed && !S_ISREG(old.st_mode)) return PROFILE_E_OPEN_WRITE;
  int32_t r = ProveWriteAccess(target, existed, directory);
  if (r != PROFILE_OK) return r;

  // Private until it has taken over the old mode: the content may be meant for few eyes.
  int fd = OpenTemporary(temporary, existed ? 0600 : kNewFileMode);
  if (fd < 0) return PROFILE_E_OPEN_WRITE;

  auto fail = [&](int32_t code) {
    if (fd >= 0) Sys().close(fd);
    Sys().unlink(temporary.c_str());
    return code;
  };
  if (!WriteAll(fd, bytes) || !SyncRetrying(fd)) return fail(PROFILE_E_WRITE);
  if (existed && !TakeOverAttributes(fd, old)) return fail(PROFILE_E_ACCESS);
  struct stat written;
  if (Sys().fstat(fd, &written) != 0) return fail(PROFILE_E_WRITE);
  int closed = Sys().close(fd);
  fd = -1;
  if (closed != 0) return fail(PROFILE_E_WRITE);
  // As late as it can be: a program that does not take the lock may have replaced or edited
  // the file while this one was written and synced (milliseconds). What is left between this
  // look and the rename is one stat and the rename itself.
  if (!StillAsExpected(target.c_str(), expected)) return fail(PROFILE_E_CHANGED_MEANWHILE);
  if (Sys().rename(temporary.c_str(), target.c_str()) != 0) return fail(PROFILE_E_ACCESS);
  // The new file is in place: its stamp is recorded now, so that whatever follows, the
  // caller knows the file on disk is this document's.
  doc.filePath.swap(newPath);
  StampFrom(written, &doc.fileStamp);
  if (renamed != nullptr) *renamed = 1;
  // A success promises that the new content survives a power cut, and that is not known.
  if (!SyncDirectory(directory)) return PROFILE_E_WRITE;
  return PROFILE_OK;
}

int32_t SaveInPlace(ProfileDocument& doc, const char* path, const std::string& bytes,
                    const ProfileFileStamp* expected) {
  std::string newPath(path);
  ProfileSaveLock lock;
  int32_t locked = lock.Acquire(path);
  if (locked != PROFILE_OK) return locked;
  // In place there is no later moment: the file is cut short below.
  if (!StillAsExpected(path, expected)) return PROFILE_E_CHANGED_MEANWHILE;
  // O_NONBLOCK: a FIFO under the name must not hang the save (without a reader the open
  // fails); what is not a regular file is refused before anything is written.
  int fd = OpenRetrying(path, O_WRONLY | O_CREAT | O_NOCTTY | O_NONBLOCK, kNewFileMode);
  if (fd < 0) return IsAccessRefusal(errno) ? PROFILE_E_ACCESS : PROFILE_E_OPEN_WRITE;
  struct stat opened;
  if (Sys().fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
    Sys().close(fd);
    return PROFILE_E_OPEN_WRITE;
  }
  if (Sys().ftruncate(fd, 0) != 0) {
    Sys().close(fd);
    return PROFILE_E_WRITE;
  }
  bool ok = WriteAll(fd, bytes);
  if (ok && (doc.options & PROFILE_OPT_SYNC)) ok = SyncRetrying(fd);
  struct stat written;
  if (ok) ok = Sys().fstat(fd, &written) == 0;
  if (Sys().close(fd) != 0) ok = false;
  if (!ok) {
    Sys().unlink(path);
    return PROFILE_E_WRITE;
  }
  doc.filePath.swap(newPath);
  StampFrom(written, &doc.fileStamp);
  return PROFILE_OK;
}

}  // namespace

std::string TemporaryPathFor(const std::string& path) {
  size_t slash = path.rfind('/');
  size_t elementStart = (slash == std::string::npos) ? 0 : slash + 1;
  size_t dot = path.rfind('.');
  if (dot == std::string::npos || dot < elementStart || path.compare(dot + 1, std::string::npos, "TMP") == 0) {
    return path + ".TMP";
  }
  return path.substr(0, dot + 1) + "TMP";
}

int32_t LoadDocument(ProfileDocument& doc, const char* path) {
  if (path == nullptr || *path == '\0') return PROFILE_E_INVALID;
  doc.Clear();
  // O_NONBLOCK: a FIFO under the name must not hang the load; it is refused below.
  int fd = OpenRetrying(path, O_RDONLY | O_NOCTTY | O_NONBLOCK, 0);
  if (fd < 0) {
    return (errno == ENOENT || errno == ENOTDIR) ? PROFILE_E_INVALID : PROFILE_E_OPEN_READ;
  }
  struct stat st;
  if (Sys().fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    Sys().close(fd);
    return PROFILE_E_OPEN_READ;
  }
  int32_t result = PROFILE_OK;
  try {
    ProfileParser parser(doc);
    std::string block(kReadBlock, '\0');
    for (;;) {
      ssize_t n = ReadRetrying(fd, &block[0], block.size());
      if (n < 0) {
        result = PROFILE_E_READ;
        break;
      }
      if (n == 0) {
        result = parser.Finish();
        break;
      }
      result = parser.Feed(block.data(), static_cast<size_t>(n));
      if (result != PROFILE_OK) break;
    }
  } catch (...) {
    Sys().close(fd);
    throw;
  }
  Sys().close(fd);
  if (result == PROFILE_E_WIDE_TEXT) doc.Clear();
  if (result != PROFILE_OK) return result;
  doc.filePath = path;  // may throw; the document is complete then all the same
  StampFrom(st, &doc.fileStamp);
  return PROFILE_OK;
}

int32_t SaveDocument(ProfileDocument& doc, const char* path) {
  return SaveDocumentOver(doc, path, nullptr, nullptr);
}

int32_t SaveDocumentOver(ProfileDocument& doc, const char* path, const ProfileFileStamp* expected,
                         int32_t* renamed) {
  if (renamed != nullptr) *renamed = 0;
  if (path == nullptr || *path == '\0') return PROFILE_E_INVALID;
  std::string bytes;
  int32_t r = SerializeDocument(doc, &bytes);
  if (r != PROFILE_OK) return r;
  if (doc.options & PROFILE_OPT_DQUOTES_SAFE_SAVE) {
    return SaveSafely(doc, path, bytes, expected, renamed);
  }
  return SaveInPlace(doc, path, bytes, expected);
}

}  // namespace profile

bool operator==(const ProfileFileStamp& a, const ProfileFileStamp& b) {
  return a.exists == b.exists && a.mtimeSeconds == b.mtimeSeconds &&
         a.mtimeNanoseconds == b.mtimeNanoseconds && a.size == b.size && a.inode == b.inode &&
         a.device == b.device;
}

int32_t ProfileStatFile(const char* path, ProfileFileStamp* stamp) {
  if (stamp == nullptr) return 0;
  *stamp = ProfileFileStamp{};
  struct stat st;
  if (path == nullptr || zu::dsc::os::Sys().stat(path, &st) != 0) return 0;
  profile::StampFrom(st, stamp);
  return 1;
}
