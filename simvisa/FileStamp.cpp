#include "simvisa/FileStamp.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace simvisa {

namespace {
// Descriptions and configuration files are small; anything larger is a mistake.
constexpr size_t kMaxFileSize = 16u << 20;
}  // namespace

FileStamp StatFile(const std::string& path) {
  FileStamp stamp;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    if (errno != ENOENT && errno != ENOTDIR) stamp.error = errno;
    return stamp;
  }
  stamp.exists = true;
  stamp.device = st.st_dev;
  stamp.inode = st.st_ino;
  stamp.modified = st.st_mtim;
  stamp.size = st.st_size;
  return stamp;
}

int ReadWholeFile(const std::string& path, std::string* text) {
  int fd;
  // O_NONBLOCK: opening a FIFO put in the file's place must not wait for a writer; it is
  // refused below with every other file that is not a regular one. Reads of a regular file
  // do not heed the flag.
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno;
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    return err;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  }
  text->clear();
  char buffer[4096];
  while (true) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return err;
    }
    if (n == 0) break;
    if (text->size() + static_cast<size_t>(n) > kMaxFileSize) {
      ::close(fd);
      return EFBIG;
    }
    text->append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return 0;
}

}  // namespace simvisa
