/*
 * Converts between a TCP/IP resource name, its target and the properties of a request.
 */
#include "host/client/TcpipTarget.h"

#include "host/client/PropertyTags.h"
#include "host/client/Requests.h"
#include "rules/ResourceNames.h"
#include "zuvisa/TcpipName.h"

namespace visasys {

std::string TcpipName(const TcpipTarget& target) {
  // An absent port and a port of 0 give the same name, though PutTcpipTarget still sends a given
  // 0.
  return zuvisa::TcpipResourceName(target.host, target.device.value_or(std::string()), target.port.value_or(0));
}

void PutTcpipTarget(HostBag* bag, const TcpipTarget& target) {
  Put(bag, tags::InterfaceKind, kinds::Tcpip);
  PutText(bag, tags::HostName, target.host);
  if (target.port) Put(bag, tags::TcpipPort, *target.port);
  if (target.device) PutText(bag, tags::TcpipDeviceName, *target.device);
}

// The board number is not kept: TCPIP2::H::INSTR parses to host H, which TcpipName turns into
// TCPIP0::H::INSTR.
std::optional<TcpipTarget> ParseTcpipName(const std::string& name) {
  const std::optional<zu::rules::TcpipNameParts> parts = zu::rules::ParseTcpipResourceName(name);
  if (!parts) return std::nullopt;
  TcpipTarget target;
  target.host = parts->host;
  // Set only for a socket, so an instrument's request carries no port property.
  if (zu::rules::ResourceClassOf(name) == zu::rules::kClassSocket) target.port = parts->port;
  if (!parts->device.empty()) target.device = parts->device;
  return target;
}

bool IsSocketName(const std::string& name) { return zu::rules::ResourceClassOf(name) == zu::rules::kClassSocket; }

}  // namespace visasys
