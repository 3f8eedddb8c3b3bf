/*
 * Gives the tests blocking helpers for files, child processes, descriptors and pseudo-terminals.
 * Helpers that set something up throw std::runtime_error when a call they check fails, whereas the
 * byte transfers report a lost peer by false or by a short result.
 */
#include "simvisa/TestSupport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace simvisa {
namespace testing {

void ReplaceFile(const std::string& path, const std::string& text) {
  std::string temporary = path + ".new";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + temporary);
  }
  // The block above has closed the stream, so its buffered text is in the file before rename puts
  // it under the final name. A reader of path meets the old file or the new one, not a mixture.
  if (::rename(temporary.c_str(), path.c_str()) != 0) throw std::runtime_error("rename failed");
}

// Unlike ReplaceFile, this keeps the same inode, and a reader can meet the file empty or half
// written.
void RewriteInPlace(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + path);
}

int ResultInChildWithin(unsigned seconds, const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  if (child == 0) {
    ::alarm(seconds);
    // Stays 127 when body throws, so an exception reaches the parent as that exit code.
    int result = 127;
    try {
      result = body();
    } catch (...) {
    }
    ::_exit(result);
  }
  int status = 0;
  pid_t waited;
  do {
    waited = ::waitpid(child, &status, 0);
  } while (waited < 0 && errno == EINTR);
  if (waited != child) throw std::runtime_error(std::string("waitpid: ") + std::strerror(errno));
  // A body stopped by the alarm gives 142 on Linux, where SIGALRM is 14.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  // An exit status keeps eight bits, so a body returning 256 reads as 0 here.
  return WEXITSTATUS(status);
}

namespace {
// The port in the address is left 0, so the kernel picks a free one and getsockname reads it back.
// The caller owns the returned descriptor.
int BoundLoopbackSocket(sockaddr_in* address) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throw std::runtime_error("bind failed");
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  *address = a;
  return fd;
}
}  // namespace

bool SendAll(int fd, const std::string& text) {
  size_t sent = 0;
  while (sent < text.size()) {
    // Without MSG_NOSIGNAL a vanished peer would raise SIGPIPE and end the test process.
    ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    // send works on sockets only; for a pseudo-terminal it gives ENOTSOCK and write takes the same
    // bytes.
    if (n < 0 && errno == ENOTSOCK) n = ::write(fd, text.data() + sent, text.size() - sent);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

std::string ReceiveUpTo(int fd, size_t count, int waitMs) {
  std::string got;
  // Fixed once, so many small arrivals share waitMs instead of each restarting it.
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  while (got.size() < count) {
    int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                    end - std::chrono::steady_clock::now())
                                    .count());
    pollfd p{fd, POLLIN, 0};
    if (left <= 0 || ::poll(&p, 1, left) != 1) break;
    char chunk[4096];
    // Asks for no more than is missing, so bytes beyond count stay queued for the next reader.
    ssize_t n = ::read(fd, chunk, std::min(sizeof chunk, count - got.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got.append(chunk, static_cast<size_t>(n));
  }
  return got;
}

int UnusedLoopbackPort() {
  sockaddr_in a;
  int fd = BoundLoopbackSocket(&a);
  ::close(fd);
  return ntohs(a.sin_port);
}

PseudoTerminal::PseudoTerminal() {
  // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test process.
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
    throw std::runtime_error("posix_openpt failed");
  }
  char name[128];
  if (::ptsname_r(master_, name, sizeof name) != 0) throw std::runtime_error("ptsname failed");
  slave_ = name;
}

PseudoTerminal::~PseudoTerminal() { ::close(master_); }

}  // namespace testing
}  // namespace simvisa
