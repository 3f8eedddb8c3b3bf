// Where a TCP/IP resource is: the host, and a port (a socket) or a device name (an
// instrument). The one builder of TCP/IP requests of the host: `add tcpip`, `discover --add`,
// a rack file's `import` and `rename` put the address into their request and name the
// resource through it, with the plug-in's own naming rule (zuvisa/TcpipName.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "host/client/HostBag.h"

namespace visasys {

struct TcpipTarget {
  std::string host;
  std::optional<uint32_t> port;       // a socket's port
  std::optional<std::string> device;  // an instrument's device name ("" for none)
};

// The resource name the plug-in makes of the target: "TCPIP0::H::P::SOCKET" for a port other
// than 0, else "TCPIP0::H::D::INSTR" or "TCPIP0::H::INSTR".
std::string TcpipName(const TcpipTarget& target);

// Puts the interface kind, the host, and the port and device name that are given.
void PutTcpipTarget(HostBag* bag, const TcpipTarget& target);

// The target the name of a TCPIP item says ("TCPIPn::HOST::PORT::SOCKET",
// "TCPIPn::HOST::DEVICE::INSTR" or "TCPIPn::HOST::INSTR"); nothing for any other name.
std::optional<TcpipTarget> ParseTcpipName(const std::string& name);

// Whether the resource name ends in the class word SOCKET (any letter case).
bool IsSocketName(const std::string& name);

}  // namespace visasys
