#include "tools/siminstr/StreamEndpoints.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "tools/siminstr/SimInstrError.h"
#include "tools/siminstr/Sockets.h"

namespace siminstr {

namespace {

[[noreturn]] void Fail(const std::string& what) { ThrowSystemFailure(what, errno); }

// Writes all of text to a non-blocking descriptor; false when the peer is gone or does not
// read (an answer nobody takes is dropped rather than blocking every other instrument).
bool SendAll(int fd, const std::string& text, bool socket) {
  size_t sent = 0;
  while (sent < text.size()) {
    const ssize_t n = socket ? ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL)
                             : ::write(fd, text.data() + sent, text.size() - sent);
    if (n > 0) {
      sent += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

std::string AnswerMessage(ScpiDevice& device, RequestLog& log, const std::string& peer, const std::string& message) {
  std::string note;
  const std::optional<std::string> answer = device.Handle(message, &note);
  const InstrumentDescription& instrument = device.instrument();
  log.Line(instrument.name + " " + TransportName(instrument.transport) + " " + peer + ": \"" + Printable(message) + "\" -> " +
           (answer ? "\"" + Printable(*answer) + "\"" : std::string("no answer")) + " (" + note + ")");
  return answer ? *answer + "\n" : std::string();
}

TcpEndpoint::~TcpEndpoint() {
  // The descriptors close with the members.
  for (const auto& [fd, connection] : connections_) loop_.Unwatch(fd);
  if (listener_) loop_.Unwatch(listener_.get());
}

void TcpEndpoint::Start() {
  const InstrumentDescription& instrument = device_.instrument();
  listener_ = BoundSocket(instrument.address, instrument.port, SOCK_STREAM);
  port_ = LocalPort(listener_.get());
  if (::fcntl(listener_.get(), F_SETFL, O_NONBLOCK) != 0) Fail("fcntl");
  loop_.Watch(listener_.get(), POLLIN, [this](short) { Accept(); });
}

void TcpEndpoint::Accept() {
  sockaddr_storage peer{};
  socklen_t length = sizeof peer;
  const int fd = ::accept4(listener_.get(), reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd < 0) return;  // the peer left before accept, or a transient shortage: the next round retries
  Connection& connection = connections_[fd];
  connection.fd.Reset(fd);
  connection.peer = PeerText(reinterpret_cast<sockaddr*>(&peer));
  log_.Line(device_.instrument().name + " tcp " + connection.peer + ": connected");
  loop_.Watch(fd, POLLIN, [this, fd](short) { Receive(fd); });
}

void TcpEndpoint::Receive(int fd) {
  Connection& connection = connections_[fd];
  char chunk[4096];
  const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
  if (got < 0 && (errno == EINTR || errno == EAGAIN)) return;
  if (got <= 0) {
    Drop(fd);
    return;
  }
  for (const std::string& message : connection.splitter.Feed(chunk, static_cast<size_t>(got))) {
    const std::string answer = AnswerMessage(device_, log_, connection.peer, message);
    if (!answer.empty() && !SendAll(fd, answer, true)) {
      Drop(fd);
      return;
    }
  }
}

void TcpEndpoint::Drop(int fd) {
  log_.Line(device_.instrument().name + " tcp " + connections_[fd].peer + ": closed");
  loop_.Unwatch(fd);
  connections_.erase(fd);  // closes it
}

PtyEndpoint::~PtyEndpoint() {
  if (linked_) {
    // Only a link that still names this terminal is ours to remove.
    char target[PATH_MAX];
    const ssize_t n = ::readlink(device_.instrument().link.c_str(), target, sizeof target - 1);
    if (n >= 0 && std::string(target, static_cast<size_t>(n)) == slavePath_) ::unlink(device_.instrument().link.c_str());
  }
  if (master_) loop_.Unwatch(master_.get());
}

void PtyEndpoint::Start() {
  const std::string& link = device_.instrument().link;
  master_.Reset(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
  if (!master_) Fail("posix_openpt");
  char name[PATH_MAX];
  if (::grantpt(master_.get()) != 0 || ::unlockpt(master_.get()) != 0 || ::ptsname_r(master_.get(), name, sizeof name) != 0) {
    Fail("pseudo-terminal set-up");
  }
  slavePath_ = name;
  slave_.Reset(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!slave_) Fail("open " + slavePath_);
  // A serial line passes bytes unchanged: no echo, no line editing, no newline translation.
  termios settings{};
  if (::tcgetattr(slave_.get(), &settings) != 0) Fail("tcgetattr " + slavePath_);
  ::cfmakeraw(&settings);
  if (::tcsetattr(slave_.get(), TCSANOW, &settings) != 0) Fail("tcsetattr " + slavePath_);
  // A stale link (a symbolic link left by an instrument that was killed) is replaced; any
  // other file at that path is not ours.
  struct stat existing {};
  if (::lstat(link.c_str(), &existing) == 0) {
    if (!S_ISLNK(existing.st_mode)) {
      throw SimInstrError("the link path " + link + " exists and is not a symbolic link");
    }
    if (::unlink(link.c_str()) != 0) Fail("cannot replace the link " + link);
  }
  if (::symlink(slavePath_.c_str(), link.c_str()) != 0) Fail("cannot create the link " + link);
  linked_ = true;
  loop_.Watch(master_.get(), POLLIN, [this](short) { Receive(); });
}

void PtyEndpoint::Receive() {
  char chunk[4096];
  const ssize_t got = ::read(master_.get(), chunk, sizeof chunk);
  if (got <= 0) return;  // EAGAIN, EINTR; the slave held open means no end-of-file
  for (const std::string& message : splitter_.Feed(chunk, static_cast<size_t>(got))) {
    const std::string answer = AnswerMessage(device_, log_, device_.instrument().link, message);
    if (!answer.empty() && !SendAll(master_.get(), answer, false)) {
      log_.Line(device_.instrument().name + " pty: answer dropped (nobody reads the line)");
    }
  }
}

}  // namespace siminstr
