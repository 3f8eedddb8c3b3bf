// A TCP peer of a server under test, on a loopback address, that writes exactly the bytes it
// is given and reads exactly what comes back: for the guards of a server, which must hold for
// the byte stream of a connection (a body read as a request, a head that never ends), not only
// for requests a client library forms. Every wait is bounded.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "kit/ErrnoText.h"
#include "kit/UniqueFd.h"
#include "rules/CaseRules.h"

namespace visasys::testing {

// One answer read off the wire.
struct RawAnswer {
  int status = 0;
  std::string head;  // status line and headers, as sent
  std::string body;
  bool HasHeader(const std::string& name) const {
    return zu::rules::ToLowerAscii(head).find(zu::rules::ToLowerAscii("\r\n" + name + ":")) != std::string::npos;
  }
};

// The whole answers at the start of `bytes` (Content-Length bodies; a chunked body is kept as
// sent). What is left over, a partial answer, is not returned.
inline std::vector<RawAnswer> SplitAnswers(const std::string& bytes) {
  std::vector<RawAnswer> answers;
  size_t at = 0;
  for (;;) {
    const size_t end = bytes.find("\r\n\r\n", at);
    if (end == std::string::npos || bytes.compare(at, 9, "HTTP/1.1 ") != 0) return answers;
    RawAnswer answer;
    answer.head = bytes.substr(at, end + 2 - at);
    answer.status = std::atoi(bytes.c_str() + at + 9);
    size_t length = 0;
    const std::string lower = zu::rules::ToLowerAscii(answer.head);
    const size_t field = lower.find("\r\ncontent-length:");
    if (field != std::string::npos) length = std::strtoul(lower.c_str() + field + 17, nullptr, 10);
    if (bytes.size() < end + 4 + length) return answers;
    answer.body = bytes.substr(end + 4, length);
    answers.push_back(answer);
    at = end + 4 + length;
  }
}

class RawPeer {
 public:
  // `source`: the peer's own address (another loopback address is another peer).
  RawPeer(const std::string& host, int port, const std::string& source = "") {
    fd_.Reset(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd_) throw std::runtime_error("socket: " + kit::ErrnoText(errno));
    if (!source.empty()) {
      sockaddr_in own{};
      own.sin_family = AF_INET;
      if (inet_pton(AF_INET, source.c_str(), &own.sin_addr) != 1 ||
          bind(fd_.get(), reinterpret_cast<sockaddr*>(&own), sizeof own) != 0) {
        throw std::runtime_error("cannot bind the peer to " + source);
      }
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) throw std::runtime_error("bad address " + host);
    if (connect(fd_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      throw std::runtime_error("connect to " + host + ": " + kit::ErrnoText(errno));
    }
  }
  RawPeer(const RawPeer&) = delete;
  RawPeer& operator=(const RawPeer&) = delete;

  // False when the server no longer takes bytes (it closed or reset the connection).
  bool Send(const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
      const ssize_t n = send(fd_.get(), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      sent += static_cast<size_t>(n);
    }
    return true;
  }

  // Reads until `enough` says the bytes so far suffice, the server closes, or `bound` passes.
  template <typename Enough>
  std::string ReadUntil(Enough enough, std::chrono::milliseconds bound = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!enough(received_) && !closed_) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{fd_.get(), POLLIN, 0};
      const int ready = poll(&p, 1, static_cast<int>(left.count()));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) break;
      char chunk[16384];
      const ssize_t got = read(fd_.get(), chunk, sizeof chunk);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        closed_ = true;  // an orderly end or a reset: no more bytes come
        break;
      }
      received_.append(chunk, static_cast<size_t>(got));
    }
    return received_;
  }
  // Everything until the server closes (or `bound`).
  std::string ReadToEnd(std::chrono::milliseconds bound = std::chrono::seconds(30)) {
    return ReadUntil([](const std::string&) { return false; }, bound);
  }
  // Until `count` whole answers are in (or the server closes, or `bound`).
  std::vector<RawAnswer> ReadAnswers(size_t count, std::chrono::milliseconds bound = std::chrono::seconds(30)) {
    return SplitAnswers(ReadUntil([count](const std::string& bytes) { return SplitAnswers(bytes).size() >= count; }, bound));
  }
  bool closed() const { return closed_; }

 private:
  kit::UniqueFd fd_;
  std::string received_;
  bool closed_ = false;
};

}  // namespace visasys::testing
