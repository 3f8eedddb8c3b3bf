// NetworkNamespace: moves the calling thread into a network namespace of its own, with only
// the loopback interface, up, for as long as the object lives; programs the thread starts
// meanwhile live in it too. The destructor moves the thread back; the kernel removes the
// namespace when its last process and socket are gone, so a failing test leaves nothing
// behind. Test support only (header-only).
//
// Needs CAP_SYS_ADMIN (CI runs as root): available() is false otherwise, with the reason in
// whyNot(), and the test skips itself. REQUIRES: made on the thread that uses it, before
// that thread starts other threads that should share it.
#pragma once

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace zu::testing {

class NetworkNamespace {
 public:
  NetworkNamespace() {
    original_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    if (original_ < 0) {
      whyNot_ = std::string("cannot open /proc/thread-self/ns/net: ") + std::strerror(errno);
      return;
    }
    if (::unshare(CLONE_NEWNET) != 0) {
      whyNot_ = std::string("unshare(CLONE_NEWNET) failed (needs root): ") + std::strerror(errno);
      return;
    }
    entered_ = true;
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    if (s < 0 || ::ioctl(s, SIOCGIFFLAGS, &request) != 0 ||
        (request.ifr_flags |= IFF_UP, ::ioctl(s, SIOCSIFFLAGS, &request) != 0)) {
      whyNot_ = std::string("cannot bring lo up in the new namespace: ") + std::strerror(errno);
    }
    if (s >= 0) ::close(s);
  }
  ~NetworkNamespace() {
    if (entered_) ::setns(original_, CLONE_NEWNET);
    if (original_ >= 0) ::close(original_);
  }
  NetworkNamespace(const NetworkNamespace&) = delete;
  NetworkNamespace& operator=(const NetworkNamespace&) = delete;

  bool available() const { return entered_ && whyNot_.empty(); }
  const std::string& whyNot() const { return whyNot_; }

 private:
  int original_ = -1;
  bool entered_ = false;
  std::string whyNot_;
};

}  // namespace zu::testing
