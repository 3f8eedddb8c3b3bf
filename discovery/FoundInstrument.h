// What discovery found: each sighting of an instrument (a portmapper that answered, an
// mDNS service), and the instruments they make, one per address, with the resource name
// each suggests and whether the VISA configuration has it already.
//
// Thread-safety: plain values.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zu::discovery {

// The protocols a sighting can stand for, in the order an instrument's resource name
// prefers them.
enum class Protocol { kVxi11, kScpiRaw, kHislip };

const char* ProtocolName(Protocol protocol);  // "vxi11", "scpi-raw", "hislip"

struct Sighting {
  std::string address;     // numeric IPv4 address
  Protocol protocol = Protocol::kVxi11;
  uint16_t port = 0;       // VXI-11: the core channel's; others: the service's
  std::string via;         // "portmapper" or the mDNS service type ("_scpi-raw._tcp")
  std::string instance;    // mDNS instance name
  std::string hostName;    // mDNS host name
  std::vector<std::pair<std::string, std::string>> txt;  // mDNS TXT records, key and value
  std::string identification;  // the answer to *IDN?, "" when none came
};

struct FoundInstrument {
  std::string address;
  Protocol protocol = Protocol::kVxi11;  // that of the suggested name
  uint16_t port = 0;                     // the SOCKET port (raw SCPI), else the sighting's
  std::string identification;
  std::string suggestedName;
  bool configured = false;
  std::string configuredAs;              // the configured item's name as the expert lists it
  std::vector<Sighting> sightings;       // every sighting of this address
};

// The resource name a sighting suggests: TCPIP0::<addr>::inst0::INSTR (VXI-11),
// TCPIP0::<addr>::<port>::SOCKET (raw SCPI), TCPIP0::<addr>::hislip0::INSTR (HiSLIP).
std::string SuggestedName(Protocol protocol, const std::string& address, uint16_t port);

// One instrument per address (compared without regard to letter case), in ascending
// address order; its name comes from its most preferred protocol, its identification from
// the first sighting that has one, preferring that protocol.
std::vector<FoundInstrument> MergeByAddress(const std::vector<Sighting>& sightings);

// A TCPIP resource name in the form names are compared in: upper case, board 0 written
// out ("TCPIP::" is "TCPIP0::"), and the default device inst0 written out
// ("TCPIP0::h::INSTR" is "TCPIP0::H::INST0::INSTR"). Other names are only upper-cased.
std::string ComparableName(const std::string& name);

// Sets `configured` and `configuredAs` of every instrument whose suggested name is, in
// comparable form, one of `configuredNames`.
void MarkConfigured(std::vector<FoundInstrument>& instruments, const std::vector<std::string>& configuredNames);

}  // namespace zu::discovery
