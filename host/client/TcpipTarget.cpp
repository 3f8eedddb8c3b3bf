#include "host/client/TcpipTarget.h"

#include <vector>

#include "host/client/AsciiCase.h"
#include "host/client/PropertyTags.h"
#include "host/client/Requests.h"
#include "zuvisa/TcpipName.h"

namespace visasys {

namespace {

std::vector<std::string> Fields(const std::string& name) {
  std::vector<std::string> parts;
  for (size_t start = 0;;) {
    const size_t end = name.find("::", start);
    parts.push_back(name.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 2;
  }
  return parts;
}

}  // namespace

std::string TcpipName(const TcpipTarget& target) {
  return zuvisa::TcpipResourceName(target.host, target.device.value_or(std::string()), target.port.value_or(0));
}

void PutTcpipTarget(HostBag* bag, const TcpipTarget& target) {
  Put(bag, tags::InterfaceKind, kinds::Tcpip);
  PutText(bag, tags::HostName, target.host);
  if (target.port) Put(bag, tags::TcpipPort, *target.port);
  if (target.device) PutText(bag, tags::TcpipDeviceName, *target.device);
}

std::optional<TcpipTarget> ParseTcpipName(const std::string& name) {
  const std::vector<std::string> parts = Fields(name);
  if (parts.size() < 3 || parts.size() > 4 || parts[1].empty()) return std::nullopt;
  TcpipTarget target;
  target.host = parts[1];
  const std::string kind = UpperAscii(parts.back());
  if (parts.size() == 3) return kind == "INSTR" ? std::optional<TcpipTarget>(target) : std::nullopt;
  if (kind == "INSTR") {
    target.device = parts[2];
    return target;
  }
  if (kind != "SOCKET" || parts[2].empty() || parts[2].size() > 5 ||
      parts[2].find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  target.port = static_cast<uint32_t>(std::stoul(parts[2]));
  return target;
}

bool IsSocketName(const std::string& name) {
  const size_t colon = name.rfind(':');
  return colon != std::string::npos && UpperAscii(name.substr(colon + 1)) == "SOCKET";
}

}  // namespace visasys
