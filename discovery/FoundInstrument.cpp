/*
 * Turns sightings into one instrument per address and matches these against the names VISA has
 * already. MergeByAddress settles protocol, port and identification for each group before it
 * derives the suggested name, and MarkConfigured compares that name alone, so it has to run on
 * merged instruments. The order of the Protocol enumerators is the order of preference, since the
 * merge compares them with <.
 */
#include "discovery/FoundInstrument.h"

#include <arpa/inet.h>

#include <algorithm>

#include "rules/CaseRules.h"
#include "rules/ResourceNames.h"

namespace zu::discovery {

namespace {

using zu::rules::ToUpperAscii;

// IPv4 addresses in numeric order; anything else after them, by text.
bool AddressBefore(const std::string& a, const std::string& b) {
  in_addr x{}, y{};
  const bool ax = ::inet_pton(AF_INET, a.c_str(), &x) == 1;
  const bool by = ::inet_pton(AF_INET, b.c_str(), &y) == 1;
  if (ax && by) return ntohl(x.s_addr) < ntohl(y.s_addr);
  if (ax != by) return ax;
  return ToUpperAscii(a) < ToUpperAscii(b);
}

}  // namespace

const char* ProtocolName(Protocol protocol) {
  switch (protocol) {
    case Protocol::kVxi11: return "vxi11";
    case Protocol::kScpiRaw: return "scpi-raw";
    case Protocol::kHislip: return "hislip";
  }
  return "?";
}

std::string SuggestedName(Protocol protocol, const std::string& address, uint16_t port) {
  switch (protocol) {
    case Protocol::kScpiRaw: return zu::rules::TcpipSocketName(address, port);
    case Protocol::kHislip: return zu::rules::HislipInstrName(address);
    case Protocol::kVxi11: break;
  }
  return zu::rules::TcpipInstrName(address);
}

std::vector<FoundInstrument> MergeByAddress(const std::vector<Sighting>& sightings) {
  std::vector<FoundInstrument> found;
  for (const Sighting& sighting : sightings) {
    auto same = std::find_if(found.begin(), found.end(),
                             [&](const FoundInstrument& f) { return zu::rules::EqualNoCaseAscii(f.address, sighting.address); });
    if (same == found.end()) {
      found.emplace_back();
      // Taken afresh because adding an element may move the vector's storage.
      same = found.end() - 1;
      same->address = sighting.address;
      same->protocol = sighting.protocol;
      same->port = sighting.port;
    } else if (sighting.protocol < same->protocol) {
      // Only a strictly preferred protocol takes over. With raw SCPI at ports 5025 and 5026 of one
      // address, the first seen keeps its port.
      same->protocol = sighting.protocol;
      same->port = sighting.port;
    }
    same->sightings.push_back(sighting);
  }
  for (FoundInstrument& instrument : found) {
    // Stable, so sightings of the same protocol keep their order of arrival and the first that has
    // an identification supplies it.
    std::stable_sort(instrument.sightings.begin(), instrument.sightings.end(),
                     [](const Sighting& a, const Sighting& b) { return a.protocol < b.protocol; });
    for (const Sighting& sighting : instrument.sightings) {
      if (!sighting.identification.empty()) {
        instrument.identification = sighting.identification;
        break;
      }
    }
    instrument.suggestedName = SuggestedName(instrument.protocol, instrument.address, instrument.port);
  }
  std::sort(found.begin(), found.end(),
            [](const FoundInstrument& a, const FoundInstrument& b) { return AddressBefore(a.address, b.address); });
  return found;
}

std::string ComparableName(const std::string& name) { return zu::rules::ComparableResourceName(name); }

void MarkConfigured(std::vector<FoundInstrument>& instruments, const std::vector<std::string>& configuredNames) {
  for (FoundInstrument& instrument : instruments) {
    const std::string wanted = ComparableName(instrument.suggestedName);
    for (const std::string& name : configuredNames) {
      if (ComparableName(name) == wanted) {
        instrument.configured = true;
        instrument.configuredAs = name;
        break;
      }
    }
  }
}

}  // namespace zu::discovery
