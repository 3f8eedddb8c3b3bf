#include "rules/ResourceNames.h"

#include "rules/CaseRules.h"

namespace zu::rules {

namespace {

constexpr std::string_view kSeparator = "::";
constexpr std::string_view kTcpipBoard = "TCPIP0";

std::string Joined(const std::vector<std::string>& fields) {
  std::string name;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i != 0) name += kSeparator;
    name += fields[i];
  }
  return name;
}

}  // namespace

std::vector<std::string> ResourceNameFields(std::string_view name) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    const size_t next = name.find(kSeparator, start);
    if (next == std::string_view::npos) {
      fields.emplace_back(name.substr(start));
      return fields;
    }
    fields.emplace_back(name.substr(start, next - start));
    start = next + kSeparator.size();
  }
}

std::string InterfaceOf(std::string_view name) { return std::string(name.substr(0, name.find(kSeparator))); }

std::string ResourceClassOf(std::string_view name) {
  const size_t last = name.rfind(kSeparator);
  if (last == std::string_view::npos) return {};
  return ToUpperAscii(name.substr(last + kSeparator.size()));
}

std::string TcpipResourceName(std::string_view host, std::string_view deviceName, uint32_t port) {
  if (port != 0) return TcpipSocketName(host, port);
  if (!deviceName.empty()) return TcpipInstrName(host, deviceName);
  return std::string(kTcpipBoard) + "::" + std::string(host) + "::" + kClassInstr;
}

std::string TcpipSocketName(std::string_view host, uint32_t port) {
  return std::string(kTcpipBoard) + "::" + std::string(host) + "::" + std::to_string(port) + "::" + kClassSocket;
}

std::string TcpipInstrName(std::string_view host, std::string_view deviceName) {
  return std::string(kTcpipBoard) + "::" + std::string(host) + "::" + std::string(deviceName) + "::" + kClassInstr;
}

std::string HislipInstrName(std::string_view host, unsigned server) {
  return TcpipInstrName(host, "hislip" + std::to_string(server));
}

namespace {

bool IsTcpipInterface(std::string_view field) {
  constexpr std::string_view kTcpip = "TCPIP";
  if (field.size() < kTcpip.size() || !EqualNoCaseAscii(field.substr(0, kTcpip.size()), kTcpip)) return false;
  return field.find_first_not_of("0123456789", kTcpip.size()) == std::string_view::npos;
}

bool IsPortText(std::string_view text) {
  return !text.empty() && text.size() <= 5 && text.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

std::optional<TcpipNameParts> ParseTcpipResourceName(std::string_view name) {
  const std::vector<std::string> fields = ResourceNameFields(name);
  if (fields.size() < 3 || fields.size() > 4 || !IsTcpipInterface(fields[0]) || fields[1].empty()) return std::nullopt;
  const std::string resourceClass = ToUpperAscii(fields.back());
  TcpipNameParts parts;
  parts.host = fields[1];
  if (fields.size() == 3) return resourceClass == kClassInstr ? std::optional<TcpipNameParts>(parts) : std::nullopt;
  if (resourceClass == kClassInstr && !fields[2].empty()) {
    parts.device = fields[2];
    return parts;
  }
  if (resourceClass != kClassSocket || !IsPortText(fields[2])) return std::nullopt;
  parts.port = static_cast<uint32_t>(std::stoul(fields[2]));
  return parts;
}

std::string ComparableResourceName(std::string_view name) {
  const std::string upper = ToUpperAscii(name);
  std::vector<std::string> fields = ResourceNameFields(upper);
  if (fields[0].rfind("TCPIP", 0) != 0) return upper;
  if (fields[0] == "TCPIP") fields[0] = kTcpipBoard;
  if (fields.size() == 3 && fields[2] == kClassInstr) fields.insert(fields.begin() + 2, ToUpperAscii(kDefaultTcpipDevice));
  return Joined(fields);
}

}  // namespace zu::rules
