#include "discovery/FoundInstrument.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>

namespace zu::discovery {

namespace {

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// IPv4 addresses in numeric order; anything else after them, by text.
bool AddressBefore(const std::string& a, const std::string& b) {
  in_addr x{}, y{};
  const bool ax = ::inet_pton(AF_INET, a.c_str(), &x) == 1;
  const bool by = ::inet_pton(AF_INET, b.c_str(), &y) == 1;
  if (ax && by) return ntohl(x.s_addr) < ntohl(y.s_addr);
  if (ax != by) return ax;
  return Upper(a) < Upper(b);
}

std::vector<std::string> SplitFields(const std::string& name) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    const size_t next = name.find("::", start);
    fields.push_back(name.substr(start, next == std::string::npos ? std::string::npos : next - start));
    if (next == std::string::npos) return fields;
    start = next + 2;
  }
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
    case Protocol::kScpiRaw: return "TCPIP0::" + address + "::" + std::to_string(port) + "::SOCKET";
    case Protocol::kHislip: return "TCPIP0::" + address + "::hislip0::INSTR";
    case Protocol::kVxi11: break;
  }
  return "TCPIP0::" + address + "::inst0::INSTR";
}

std::vector<FoundInstrument> MergeByAddress(const std::vector<Sighting>& sightings) {
  std::vector<FoundInstrument> found;
  for (const Sighting& sighting : sightings) {
    auto same = std::find_if(found.begin(), found.end(),
                             [&](const FoundInstrument& f) { return Upper(f.address) == Upper(sighting.address); });
    if (same == found.end()) {
      found.emplace_back();
      same = found.end() - 1;
      same->address = sighting.address;
      same->protocol = sighting.protocol;
      same->port = sighting.port;
    } else if (sighting.protocol < same->protocol) {
      same->protocol = sighting.protocol;
      same->port = sighting.port;
    }
    same->sightings.push_back(sighting);
  }
  for (FoundInstrument& instrument : found) {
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

std::string ComparableName(const std::string& name) {
  std::vector<std::string> fields = SplitFields(Upper(name));
  if (fields.empty() || fields[0].rfind("TCPIP", 0) != 0) return Upper(name);
  if (fields[0] == "TCPIP") fields[0] = "TCPIP0";
  if (fields.size() == 3 && fields[2] == "INSTR") fields.insert(fields.begin() + 2, "INST0");
  std::string joined;
  for (size_t i = 0; i < fields.size(); ++i) joined += (i == 0 ? "" : "::") + fields[i];
  return joined;
}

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
