// ScriptedRpcServer: a TCP server on 127.0.0.1 that reads ONC RPC calls and answers each with
// whatever bytes a script returns: a well-formed reply, a malformed one, part of one, or
// nothing. The hostile peers of the VXI-11 client's tests. Test support only (header-only).
//
// One thread serves every connection; the destructor stops and joins it, so a failing test
// leaves no server behind. The script runs on that thread.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "simvisa/vxi11/Xdr.h"

namespace simvisa::vxi11::testing {

struct RpcCall {
  uint32_t xid = 0, program = 0, version = 0, procedure = 0;
  std::vector<uint8_t> arguments;
};

struct RpcAction {
  std::string send;    // raw bytes, record marks included
  bool close = false;  // close the connection after sending
};

using RpcScript = std::function<RpcAction(const RpcCall&)>;

// One record, one fragment.
inline std::string Record(const std::vector<uint8_t>& body) {
  const uint32_t mark = 0x80000000u | static_cast<uint32_t>(body.size());
  std::string out{static_cast<char>(mark >> 24), static_cast<char>(mark >> 16), static_cast<char>(mark >> 8),
                  static_cast<char>(mark)};
  out.append(body.begin(), body.end());
  return out;
}

// An accepted reply with accept status `accept` (0: success) and the encoded results.
inline std::string AcceptedReply(uint32_t xid, const std::vector<uint8_t>& results, uint32_t accept = 0) {
  XdrWriter out;
  out.PutUint32(xid);
  out.PutUint32(1);  // REPLY
  out.PutUint32(0);  // MSG_ACCEPTED
  out.PutUint32(0);  // verifier AUTH_NONE
  out.PutUint32(0);
  out.PutUint32(accept);
  std::vector<uint8_t> body = out.Release();
  body.insert(body.end(), results.begin(), results.end());
  return Record(body);
}

class ScriptedRpcServer {
 public:
  explicit ScriptedRpcServer(RpcScript script) : script_(std::move(script)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 8) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::pipe2(stop_, O_CLOEXEC) != 0) {
      throw std::runtime_error("cannot set up the scripted RPC server");
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~ScriptedRpcServer() {
    const char byte = 0;
    if (::write(stop_[1], &byte, 1) != 1) std::terminate();
    thread_.join();
    for (const auto& [fd, pending] : connections_) ::close(fd);
    ::close(listener_);
    ::close(stop_[0]);
    ::close(stop_[1]);
  }
  ScriptedRpcServer(const ScriptedRpcServer&) = delete;
  ScriptedRpcServer& operator=(const ScriptedRpcServer&) = delete;

  uint16_t port() const { return port_; }

 private:
  void Serve() {
    for (;;) {
      std::vector<pollfd> fds{{stop_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
      for (const auto& [fd, pending] : connections_) fds.push_back({fd, POLLIN, 0});
      if (::poll(fds.data(), fds.size(), -1) < 0) continue;
      if (fds[0].revents != 0) return;
      if (fds[1].revents != 0) {
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) connections_[fd];
      }
      for (size_t i = 2; i < fds.size(); ++i) {
        if (fds[i].revents != 0) Receive(fds[i].fd);
      }
    }
  }

  void Receive(int fd) {
    char chunk[4096];
    const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
    if (got <= 0) {
      ::close(fd);
      connections_.erase(fd);
      return;
    }
    std::string& pending = connections_[fd];
    pending.append(chunk, static_cast<size_t>(got));
    // Whole single-fragment records, as the client sends them.
    while (pending.size() >= 4) {
      const auto* p = reinterpret_cast<const uint8_t*>(pending.data());
      const size_t length = ((uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3]) & 0x7FFFFFFFu;
      if (pending.size() < 4 + length) return;
      XdrReader in(p + 4, length);
      RpcCall call;
      uint32_t ignored;
      in.GetUint32(&call.xid);
      in.GetUint32(&ignored);  // CALL
      in.GetUint32(&ignored);  // RPC version
      in.GetUint32(&call.program);
      in.GetUint32(&call.version);
      in.GetUint32(&call.procedure);
      in.Skip(16);  // AUTH_NONE credential and verifier
      call.arguments.assign(p + 4 + (length - in.remaining()), p + 4 + length);
      pending.erase(0, 4 + length);
      const RpcAction action = script_(call);
      if (!action.send.empty() && ::send(fd, action.send.data(), action.send.size(), MSG_NOSIGNAL) < 0) {
        ::close(fd);
        connections_.erase(fd);
        return;
      }
      if (action.close) {
        ::close(fd);
        connections_.erase(fd);
        return;
      }
    }
  }

  RpcScript script_;
  int listener_ = -1;
  int stop_[2] = {-1, -1};
  uint16_t port_ = 0;
  std::map<int, std::string> connections_;  // descriptor -> bytes not yet a whole record
  std::thread thread_;
};

}  // namespace simvisa::vxi11::testing
