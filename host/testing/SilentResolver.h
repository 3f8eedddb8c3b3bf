// SilentResolver: a network namespace of the test's own (ip netns) whose resolver is a name
// server that never answers: sockets bound to 127.0.0.1:53 (UDP and TCP) inside it that
// nobody reads, named in /etc/netns/NAME/resolv.conf, so `ip netns exec NAME program` looks
// names up there and waits the resolver's whole timeout, and nothing leaves the machine. The
// queries that arrived can be counted. Test support only (header-only).
//
// Needs root (ip netns add): available() is false otherwise, with the reason in whyNot(),
// and the test skips itself. The destructor closes the sockets and removes the namespace
// and its directory under /etc/netns, also after a failed test.
//
// Thread-safety: one owner; made and destroyed on one thread (it enters the namespace for a
// moment to bind the sockets, and leaves it again).
#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "foundation/testing/ChildProcess.h"
#include "kit/ErrnoText.h"
#include "kit/UniqueFd.h"
#include "rules/CaseRules.h"

namespace visasys::testing {

class SilentResolver {
 public:
  // `timeoutSeconds`: how long the resolver waits for an answer (one try per name).
  explicit SilentResolver(int timeoutSeconds) : name_("zuvisa-dns-" + std::to_string(::getpid())) {
    for (const char* candidate : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip"}) {
      if (::access(candidate, X_OK) == 0) ip_ = candidate;
    }
    if (ip_.empty()) {
      whyNot_ = "no ip program (iproute2)";
      return;
    }
    const zu::testing::RunResult added = Ip({"netns", "add", name_});
    if (added.status != 0) {
      whyNot_ = "cannot create the network namespace " + name_ + " (needs root): " + added.err;
      return;
    }
    created_ = true;
    const zu::testing::RunResult up = Ip({"netns", "exec", name_, ip_, "link", "set", "lo", "up"});
    if (up.status != 0) {
      whyNot_ = "cannot bring lo up in " + name_ + ": " + up.err;
      return;
    }
    std::error_code error;
    madeNetnsDir_ = std::filesystem::create_directory("/etc/netns", error);
    if (error || !std::filesystem::create_directories(ConfigDir(), error) || error) {
      whyNot_ = "cannot create " + ConfigDir() + ": " + error.message();
      return;
    }
    std::ofstream(ConfigDir() + "/resolv.conf")
        << "nameserver 127.0.0.1\noptions timeout:" << timeoutSeconds << " attempts:1\n";
    BindInside();
  }

  ~SilentResolver() {
    // The sockets go first: nothing of the namespace is held once it is deleted.
    udp_.Reset();
    tcp_.Reset();
    std::error_code ignored;
    std::filesystem::remove_all(ConfigDir(), ignored);
    if (madeNetnsDir_) std::filesystem::remove("/etc/netns", ignored);
    if (created_) Ip({"netns", "delete", name_});
  }
  SilentResolver(const SilentResolver&) = delete;
  SilentResolver& operator=(const SilentResolver&) = delete;

  bool available() const { return whyNot_.empty(); }
  const std::string& whyNot() const { return whyNot_; }

  // `program args` started inside the namespace, with `environment` added.
  zu::testing::RunResult Run(const std::string& program, const std::vector<std::string>& args,
                             const zu::testing::Environment& environment) const {
    std::vector<std::string> all = {"netns", "exec", name_, program};
    all.insert(all.end(), args.begin(), args.end());
    zu::testing::ChildOptions options;
    options.native = true;
    return zu::testing::Run(ip_, all, environment, options);
  }

  // The names asked for since the last call (lower case), each with how often.
  std::map<std::string, int> TakeQueries() {
    std::map<std::string, int> names;
    unsigned char packet[1500];
    for (;;) {
      const ssize_t n = ::recv(udp_.get(), packet, sizeof packet, MSG_DONTWAIT);
      if (n < 0) break;
      std::string name;
      for (ssize_t i = 12; i < n && packet[i] != 0; i += packet[i] + 1) {
        if (!name.empty()) name += '.';
        for (ssize_t j = i + 1; j <= i + packet[i] && j < n; ++j) {
          name += static_cast<char>(packet[j]);
        }
      }
      ++names[zu::rules::ToLowerAscii(name)];
    }
    return names;
  }

 private:
  std::string ConfigDir() const { return "/etc/netns/" + name_; }

  zu::testing::RunResult Ip(const std::vector<std::string>& args) const {
    zu::testing::ChildOptions options;
    options.native = true;
    return zu::testing::Run(ip_, args, {}, options);
  }

  // Sockets made inside the namespace stay there when this thread leaves it.
  void BindInside() {
    const kit::UniqueFd own(::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC));
    const kit::UniqueFd lab(::open(("/run/netns/" + name_).c_str(), O_RDONLY | O_CLOEXEC));
    if (!own || !lab || ::setns(lab.get(), CLONE_NEWNET) != 0) {
      whyNot_ = "cannot enter the namespace: " + kit::ErrnoText(errno);
    } else {
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(53);
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      udp_.Reset(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
      tcp_.Reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
      if (!udp_ || !tcp_ || ::bind(udp_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
          ::bind(tcp_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(tcp_.get(), 16) != 0) {
        whyNot_ = "cannot bind 127.0.0.1:53 in the namespace: " + kit::ErrnoText(errno);
      }
      if (::setns(own.get(), CLONE_NEWNET) != 0) {
        whyNot_ = "cannot leave the namespace: " + kit::ErrnoText(errno);
      }
    }
  }

  std::string name_;
  std::string ip_;
  std::string whyNot_;
  bool created_ = false;
  bool madeNetnsDir_ = false;
  kit::UniqueFd udp_;
  kit::UniqueFd tcp_;
};

}  // namespace visasys::testing
