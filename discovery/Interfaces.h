// The IPv4 interfaces a portmapper broadcast goes out on: each up, broadcast-capable
// interface with its own address and its broadcast address (lo has none, so it is never
// one of them).
//
// Thread-safety: reads the kernel's list each call. Failures: BroadcastInterfaces throws
// DiscoveryError when getifaddrs fails or a named interface has no IPv4 broadcast address.
#pragma once

#include <string>
#include <vector>

#include "discovery/DiscoveryError.h"

namespace zu::discovery {

struct BroadcastInterface {
  std::string name;
  std::string address;    // the interface's own IPv4 address
  std::string broadcast;  // its broadcast address
  unsigned index = 0;     // if_nametoindex
};

// All such interfaces when `only` is empty, else exactly the named ones (in that order).
std::vector<BroadcastInterface> BroadcastInterfaces(const std::vector<std::string>& only);

}  // namespace zu::discovery
