// MdnsBrowser: browses DNS-SD over mDNS for the LAN instrument service types (_lxi._tcp,
// _vxi-11._tcp, _scpi-raw._tcp, _hislip._tcp) through the avahi daemon of the system D-Bus,
// resolves each service found (IPv4 address, port, host name, TXT records) and hands it
// over as soon as it is resolved, until the deadline.
//
// Built on libavahi-client; without it (ZUVISA_DISCOVERY_MDNS undefined) BrowseMdns only
// says so. Thread-safety: one call per thread, callbacks on the calling thread. Failures:
// no daemon, a browser that cannot be made or fails: a note, never an exception.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "discovery/Deadline.h"

namespace zu::discovery {

struct MdnsService {
  std::string type;      // "_scpi-raw._tcp"
  std::string instance;  // the service's instance name
  std::string hostName;  // "bench-dmm.local"
  std::string address;   // numeric IPv4 address
  uint16_t port = 0;
  std::vector<std::pair<std::string, std::string>> txt;
};

extern const char* const kMdnsServiceTypes[4];

// Browses on the interfaces of `interfaceIndexes` (all when empty).
void BrowseMdns(const std::vector<unsigned>& interfaceIndexes, const Deadline& deadline,
                const std::function<void(const MdnsService&)>& found,
                const std::function<void(const std::string&)>& note);

// Whether this build can browse at all.
bool MdnsAvailable();

}  // namespace zu::discovery
