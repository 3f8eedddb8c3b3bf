// Discovery: finds LAN instruments within one time span. A portmapper broadcast for the
// VXI-11 core channel goes out on each chosen interface; optionally mDNS is browsed for
// the four instrument service types. Every instrument is asked "*IDN?" (VXI-11, raw
// SCPI or HiSLIP) as soon as it is seen, all at once, and the results are
// merged per address. The whole run, asking included, ends by the timeout.
//
// Thread-safety: Discover may run on several threads at once; each run joins every thread
// it starts before it returns. Failures: DiscoveryError for a request that cannot be
// carried out (an interface that is not there); what went wrong with single peers and
// services is in the report's notes.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "discovery/FoundInstrument.h"
#include "discovery/Interfaces.h"

namespace zu::discovery {

struct DiscoveryOptions {
  std::vector<std::string> interfaces;  // empty: every up IPv4 interface with a broadcast address
  std::chrono::milliseconds timeout{1000};
  bool vxi11 = true;
  bool mdns = false;
  // Ask these addresses' portmappers directly instead of broadcasting (a test on
  // loopback, where there is no broadcast), on `portmapperPort`.
  std::vector<std::string> directTargets;
  uint16_t portmapperPort = 111;
};

struct DiscoveryReport {
  std::vector<std::string> interfaces;      // where the broadcast went ("eth0 (10.0.0.255)")
  std::vector<FoundInstrument> instruments;
  std::vector<std::string> notes;           // peers skipped, questions without an answer
};

DiscoveryReport Discover(const DiscoveryOptions& options);

}  // namespace zu::discovery
