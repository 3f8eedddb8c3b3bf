#include "tools/identify/RecordedNames.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace identify {

namespace {

[[noreturn]] void Fail(const std::string& path, const char* what, int error) {
  throw std::runtime_error(path + ": " + what + ": " + std::strerror(error));
}

}  // namespace

std::string RecordedNamesPath(const std::string& cacheFile) { return cacheFile + ".identified"; }

CaseInsensitiveSet ReadRecordedNames(const std::string& path) {
  CaseInsensitiveSet names;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty()) names.insert(line);
  }
  return names;
}

void WriteRecordedNames(const std::string& path, const CaseInsensitiveSet& names) {
  std::string content;
  for (const std::string& name : names) content += name + "\n";
  std::string temporary = path + ".XXXXXX";
  const int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) Fail(temporary, "cannot create", errno);
  size_t done = 0;
  while (done < content.size()) {
    const ssize_t wrote = ::write(fd, content.data() + done, content.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) {
      const int error = errno;
      ::close(fd);
      ::unlink(temporary.c_str());
      Fail(temporary, "cannot write", error);
    }
    done += static_cast<size_t>(wrote);
  }
  // Readable by the other users of the cache file, as that file is.
  if (::fchmod(fd, 0644) != 0 || ::fsync(fd) != 0) {
    const int error = errno;
    ::close(fd);
    ::unlink(temporary.c_str());
    Fail(temporary, "cannot sync", error);
  }
  if (::close(fd) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    Fail(temporary, "cannot close", error);
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    Fail(path, "cannot replace", error);
  }
}

}  // namespace identify
