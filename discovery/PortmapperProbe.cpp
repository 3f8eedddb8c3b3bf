/*
 * Sends one request per target, each from its own UDP socket, and then sorts the answers in a
 * single poll loop. All requests go out before the first reply is read, so replies wait in the
 * sockets' buffers meanwhile. A reply is checked against the transaction id of the socket it
 * arrived on, which `owner` finds from the position in `polled`. The sockets live in a vector
 * local to the call and stay open until it returns.
 */
#include "discovery/PortmapperProbe.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <set>

#include "discovery/DiscoveryError.h"
#include "discovery/OncRpc.h"
#include "kit/ProgramSystemCalls.h"
#include "kit/UniqueFd.h"

namespace zu::discovery {

namespace {

// `xid` must be set before Send, which writes it into the call.
struct Socket {
  kit::UniqueFd fd;
  uint32_t xid = 0;
};

bool ToAddress(const std::string& text, uint16_t port, sockaddr_in& address) {
  address = sockaddr_in{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  return ::inet_pton(AF_INET, text.c_str(), &address.sin_addr) == 1;
}

// Opens, binds and sends; "" on success, else what failed.
std::string Send(const ProbeTarget& target, Socket& socket) {
  sockaddr_in destination{}, local{};
  if (!ToAddress(target.destination, target.port, destination)) return "'" + target.destination + "' is no IPv4 address";
  // Port 0 lets the kernel choose a free source port; replies come back to it.
  if (!ToAddress(target.localAddress.empty() ? "0.0.0.0" : target.localAddress, 0, local)) {
    return "'" + target.localAddress + "' is no IPv4 address";
  }
  socket.fd.Reset(kit::Sys().socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!socket.fd) return SystemCallProblem("socket", errno);
  const int on = 1;
  // Without this option the kernel refuses to send to a broadcast address.
  if (target.broadcast && kit::Sys().setsockopt(socket.fd.get(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
    return SystemCallProblem("SO_BROADCAST", errno);
  }
  if (kit::Sys().bind(socket.fd.get(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    return SystemCallProblem("bind to " + (target.localAddress.empty() ? std::string("any address") : target.localAddress),
                             errno);
  }
  const Bytes call = RpcCall(socket.xid, kPortmapper, kPortmapperGetPort, GetPortOfVxi11Core());
  if (kit::Sys().sendto(socket.fd.get(), call.data(), call.size(), 0, reinterpret_cast<sockaddr*>(&destination), sizeof destination) < 0) {
    return SystemCallProblem("sendto", errno);
  }
  return {};
}

}  // namespace

void ProbePortmappers(const std::vector<ProbeTarget>& targets, const Deadline& deadline,
                      const ProbeCallbacks& callbacks) {
  std::vector<Socket> sockets(targets.size());
  std::random_device seed;
  std::vector<pollfd> polled;
  std::vector<size_t> owner;
  for (size_t i = 0; i < targets.size(); ++i) {
    // Each target gets its own random id, so that a reply to another call is recognised as such.
    sockets[i].xid = static_cast<uint32_t>(seed());
    const std::string failed = Send(targets[i], sockets[i]);
    if (!failed.empty()) {
      callbacks.note("portmapper request to " + targets[i].destination + " not sent: " + failed);
      continue;
    }
    polled.push_back(pollfd{sockets[i].fd.get(), POLLIN, 0});
    // Targets that failed are left out of `polled`, so its positions differ from those in
    // `targets`: if target 0 fails, target 1 sits at position 0 and owner[0] is 1.
    owner.push_back(i);
  }
  std::set<std::string> judged;  // each sender once, whichever target's socket it answers
  while (!polled.empty()) {
    const int ready = kit::Sys().poll(polled.data(), polled.size(), deadline.LeftMs());
    // A signal cut the wait short; the next round polls again with only the time still left.
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) {
      callbacks.note("portmapper replies: " + SystemCallProblem("poll", errno));
      return;
    }
    if (ready == 0) return;  // the deadline
    for (size_t p = 0; p < polled.size(); ++p) {
      // POLLERR is handled like data because recvfrom also fetches and clears the pending error;
      // left in place, it would wake poll again at once.
      if ((polled[p].revents & (POLLIN | POLLERR)) == 0) continue;
      // Ample for a GETPORT reply: 28 bytes with an empty verifier, 428 with the longest one
      // allowed.
      uint8_t datagram[2048];
      sockaddr_in sender{};
      socklen_t length = sizeof sender;
      const ssize_t got = kit::Sys().recvfrom(polled[p].fd, datagram, sizeof datagram, 0, reinterpret_cast<sockaddr*>(&sender), &length);
      if (got < 0) continue;  // an ICMP error for the datagram sent, or nothing after all
      char text[INET_ADDRSTRLEN] = {};
      ::inet_ntop(AF_INET, &sender.sin_addr, text, sizeof text);
      const std::string address = text;
      // The sender is recorded before its answer is parsed, so the first datagram decides, even a
      // malformed one. A host that answers on two targets' sockets is reported once.
      if (!judged.insert(address).second) continue;
      std::string problem;
      const std::optional<uint16_t> port =
          ParseGetPortReply(datagram, static_cast<size_t>(got), sockets[owner[p]].xid, problem);
      if (port) {
        callbacks.responder(address, *port);
      } else {
        callbacks.note(address + ": answer to the portmapper request skipped: " + problem);
      }
    }
  }
}

}  // namespace zu::discovery
