/*
 * Reads the console's token from the first line of a file that only its owner may use. The file is
 * opened once and then judged through its descriptor, so the file checked is the one read. Each
 * failure becomes a HostError with the usage status that names the option and path.
 */
#include "host/console/TokenFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "host/client/Errors.h"
#include "kit/ErrnoText.h"
#include "kit/ProgramSystemCalls.h"
#include "kit/UniqueFd.h"

namespace visasys::serve {

namespace {

// A token is a line; more than this is no token file.
constexpr size_t kMaxTokenFile = 4096;

// The same characters as in the search for the line's start below; keep the two in step.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

std::string ReadTokenFile(const std::string& path) {
  const std::string what = "--token-file '" + path + "'";
  kit::UniqueFd fd(kit::Sys().open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY, 0));
  if (!fd) throw HostError(kExitUsage, what, kit::ErrnoText(errno));
  struct stat status {};
  std::string content;
  // Keeps the errno until the descriptor is closed, as closing may overwrite it.
  int failure = 0;
  if (kit::Sys().fstat(fd.get(), &status) != 0) {
    failure = errno;
  } else if (S_ISREG(status.st_mode) && (status.st_mode & 077) == 0) {
    char buffer[kMaxTokenFile + 1];
    for (;;) {
      // At most 4096 bytes are held here, so at least one is asked for and 0 can only mean the
      // end.
      const ssize_t got = kit::Sys().read(fd.get(), buffer, sizeof buffer - content.size());
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) failure = errno;
      if (got <= 0) break;
      content.append(buffer, static_cast<size_t>(got));
      if (content.size() > kMaxTokenFile || content.find('\n') != std::string::npos) break;
    }
  }
  fd.Reset();  // a read-only file: nothing for a close to lose
  if (failure != 0) throw HostError(kExitUsage, what, kit::ErrnoText(failure));
  if (!S_ISREG(status.st_mode)) throw HostError(kExitUsage, what, "not a regular file");
  // Mode 0640 leaves 040 under this mask and is refused; 0600 leaves 0.
  if ((status.st_mode & 077) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
    throw HostError(kExitUsage, what,
                    std::string("its group or others may use it (mode ") + mode +
                        "): a token file must be the owner's alone, e.g. chmod 600");
  }
  std::string line = content.substr(0, content.find('\n'));
  // True only when 4097 bytes came without a newline.
  if (line.size() > kMaxTokenFile) throw HostError(kExitUsage, what, "its first line is longer than a token");
  const size_t first = line.find_first_not_of(" \t\r\v\f");
  // A blank line has no first character, and substr would throw on npos.
  line = first == std::string::npos ? std::string() : line.substr(first);
  while (!line.empty() && IsSpace(line.back())) line.pop_back();
  if (line.empty()) throw HostError(kExitUsage, what, "its first line holds no token");
  return line;
}

}  // namespace visasys::serve
