// PortmapperProbe: asks portmappers where their VXI-11 core channel is (GETPORT for
// program 0x0607AF version 1 over TCP, one UDP datagram per target, broadcast or not) and
// collects the replies until the deadline. Each sender is judged once: a well-formed
// reply with a port makes it a responder; anything else (no RPC reply, a reply to another
// call, a refusal, port 0) a note.
//
// Thread-safety: one call per thread; the callbacks run on the calling thread. Failures:
// a target that cannot be sent to becomes a note; the probe itself does not throw.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "discovery/Deadline.h"

namespace zu::discovery {

struct ProbeTarget {
  std::string destination;   // a broadcast address, or one host's address
  std::string localAddress;  // the address to send from ("" : any)
  bool broadcast = false;
  uint16_t port = 111;
};

struct ProbeCallbacks {
  // A portmapper at `address` gave `corePort` for the core channel.
  std::function<void(const std::string& address, uint16_t corePort)> responder;
  std::function<void(const std::string& note)> note;
};

void ProbePortmappers(const std::vector<ProbeTarget>& targets, const Deadline& deadline,
                      const ProbeCallbacks& callbacks);

}  // namespace zu::discovery
