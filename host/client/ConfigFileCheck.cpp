#include "host/client/ConfigFileCheck.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string_view>

#include "kit/ErrnoText.h"
#include "kit/UniqueFd.h"
#include "rules/IniSyntax.h"

namespace visasys {

namespace {

// The writer's line length for the VISA configuration file. A longer key line is split into
// numbered pieces ("<key> Line0001"), each line holding the key name and 12 characters more;
// a key name that leaves no room for them cannot be written back.
constexpr size_t kMaxLineLength = 384;
constexpr size_t kPieceOverhead = 12;
// The store reads no more than this for the check; a larger file is looked at in its start.
constexpr size_t kMaxScan = 16u << 20;

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

const char* KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "no regular file";
}

// The first key line whose name is too long to be written back; "" when none.
std::string UnwritableKey(const std::string& path, const std::string& text) {
  size_t lineNumber = 0;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    ++lineNumber;
    const std::string_view line = zu::rules::TrimIniBlanks(std::string_view(text).substr(start, end - start));
    start = end + 1;
    const zu::rules::IniLine parsed = zu::rules::ParseIniLine(line, "=:");
    if (parsed.kind != zu::rules::IniLineKind::kKey) continue;
    const size_t name = parsed.name.size();
    if (line.size() > kMaxLineLength && name + kPieceOverhead >= kMaxLineLength - 2) {
      return path + " line " + std::to_string(lineNumber) + " has a key name of " + std::to_string(name) +
             " characters that cannot be written back (a line over " + std::to_string(kMaxLineLength) +
             " characters is split, which needs a key name of at most " +
             std::to_string(kMaxLineLength - kPieceOverhead - 3) + " characters)";
    }
  }
  return {};
}

// The file a save of `path` replaces: the end of its symbolic links; `path` when it has none
// or they cannot be followed.
std::string Resolved(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : path;
}

// Savers hold an exclusive flock on the directory of the file they replace (the file a link
// leads to) while they save; the plug-in waits for it a bounded time only. Tried without
// waiting, and let go at once.
std::string HeldByAnotherProgram(const std::string& path) {
  const std::string directory = DirectoryOf(Resolved(path));
  bool held = false;
  {
    const kit::UniqueFd fd(open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) return {};
    held = flock(fd.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  }  // the close also gives back a lock it took
  if (!held) return {};
  return "another program holds " + path + ": it has been saving it (holding the lock of " + directory +
         ") longer than a change waits; try again once that program has ended its save";
}

// A new copy of the file is written beside it before it replaces the old one, so it needs
// about as much free space as the file takes.
std::string NoRoomBeside(const std::string& path, off_t size) {
  struct statvfs fs {};
  const std::string directory = DirectoryOf(path);
  if (statvfs(directory.c_str(), &fs) != 0) return {};
  const unsigned long long blocks = geteuid() == 0 ? fs.f_bfree : fs.f_bavail;
  const unsigned long long free = blocks * fs.f_frsize;
  if (free > static_cast<unsigned long long>(size) + fs.f_frsize) return {};
  return "no space left on the device of " + directory + " for a new copy of " + path + " (" +
         std::to_string(free) + " bytes free, the file has " + std::to_string(size) +
         "); the file is as it was";
}

// Reads the start of the file (up to kMaxScan) into `text`; why it cannot, or "".
std::string ReadStart(const std::string& path, std::string* text) {
  const kit::UniqueFd fd(open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return path + " cannot be read: " + kit::ErrnoText(errno);
  char block[65536];
  for (;;) {
    const ssize_t got = read(fd.get(), block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return path + " cannot be read: " + kit::ErrnoText(errno);
    if (got == 0 || text->size() >= kMaxScan) return {};
    text->append(block, static_cast<size_t>(got));
  }
}

std::string Problem(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) {
    const int error = errno;
    if (error != ENOENT) return path + " cannot be reached: " + kit::ErrnoText(error);
    const std::string directory = DirectoryOf(path);
    struct stat parent {};
    if (stat(directory.c_str(), &parent) != 0) {
      return "the directory of " + path + " cannot be reached: " + kit::ErrnoText(errno);
    }
    if (!S_ISDIR(parent.st_mode)) return DirectoryOf(path) + " is " + KindOf(parent.st_mode) + ", not a directory";
    return {};
  }
  if (!S_ISREG(status.st_mode)) return path + " is " + KindOf(status.st_mode) + ", not a regular file";
  std::string text;
  const std::string unread = ReadStart(path, &text);
  if (!unread.empty()) return unread;
  const auto starts = [&text](std::string_view mark) { return text.compare(0, mark.size(), mark) == 0; };
  using namespace std::string_view_literals;
  if (starts("\xFF\xFE\x00\x00"sv) || starts("\x00\x00\xFE\xFF"sv)) {
    return path + " is UTF-32 text (it starts with a byte-order mark); it must be UTF-8 or ASCII";
  }
  if (starts("\xFF\xFE"sv) || starts("\xFE\xFF"sv)) {
    return path + " is UTF-16 text (it starts with a byte-order mark); it must be UTF-8 or ASCII";
  }
  std::string key = UnwritableKey(path, text);
  if (!key.empty()) return key;
  // Writing: the file itself (opened, never written), then its directory, where the new
  // file is made before it replaces the old one.
  if (!kit::UniqueFd(open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC))) {
    return path + " cannot be written: " + kit::ErrnoText(errno);
  }
  // Through a symbolic link, the file the link leads to is replaced, from beside it.
  const std::string target = Resolved(path);
  const std::string directory = DirectoryOf(target);
  if (!kit::UniqueFd(open(directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600)) &&
      (errno == EACCES || errno == EPERM || errno == EROFS)) {
    const std::string whose = target == path ? path : target + " (where " + path + " leads)";
    return "no new file can be made in " + directory + ", the directory of " + whose + ": " +
           kit::ErrnoText(errno);
  }
  std::string held = HeldByAnotherProgram(path);
  if (!held.empty()) return held;
  return NoRoomBeside(path, status.st_size);
}

}  // namespace

std::string DescribeConfigFileProblem(const std::string& path) {
  if (path.empty()) return {};
  const std::string problem = Problem(path);
  if (problem.empty()) return {};
  const size_t slash = path.rfind('/');
  return (slash == std::string::npos ? path : path.substr(slash + 1)) + ": " + problem;
}

}  // namespace visasys
