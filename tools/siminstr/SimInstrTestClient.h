// Test clients of zu-siminstr's stream endpoints: a loopback TCP connection or a terminal,
// lines read within a bound. For the tests only.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "kit/UniqueFd.h"

namespace siminstr::testclient {

// A line from fd within a generous bound; "" when none came.
inline std::string ReadLine(int fd, std::string* pending) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (;;) {
    const size_t newline = pending->find('\n');
    if (newline != std::string::npos) {
      std::string line = pending->substr(0, newline + 1);
      pending->erase(0, newline + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return "";
    char chunk[256];
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got <= 0) return "";
    pending->append(chunk, static_cast<size_t>(got));
  }
}

inline void SendText(int fd, const std::string& text) { ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size())); }

inline kit::UniqueFd ConnectLoopback(uint16_t port) {
  kit::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return kit::UniqueFd();
  return fd;
}


// A connection or terminal with the bytes read past its last line.
class Stream {
 public:
  explicit Stream(kit::UniqueFd fd) : fd_(std::move(fd)) {}
  bool valid() const { return fd_.valid(); }
  void Send(const std::string& text) { SendText(fd_.get(), text); }
  std::string Line() { return ReadLine(fd_.get(), &pending_); }

 private:
  kit::UniqueFd fd_;
  std::string pending_;
};

}  // namespace siminstr::testclient
