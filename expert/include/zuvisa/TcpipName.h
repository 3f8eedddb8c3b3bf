// The naming rule of TCPIP resources, for narrow and wide text alike: the driver, the expert
// and a host build the names of the resources they add or rename with it. Part of the shared
// contract: a host that makes the name itself must make the one the plug-in makes.
//
// Header-only, and includes nothing of the plug-in. Pure functions; safe
// from any thread. Failures: std::bad_alloc only.
#pragma once

#include <cstdint>
#include <string>

namespace zuvisa {

// "TCPIP0::H::P::SOCKET" when port is not 0, else "TCPIP0::H::D::INSTR" when the device name
// is not empty, else "TCPIP0::H::INSTR".
template <class Char>
std::basic_string<Char> TcpipResourceName(const std::basic_string<Char>& host,
                                          const std::basic_string<Char>& deviceName,
                                          uint32_t port) {
  const auto text = [](const char* ascii) {
    return std::basic_string<Char>(ascii, ascii + std::char_traits<char>::length(ascii));
  };
  std::basic_string<Char> name = text("TCPIP0::") + host + text("::");
  if (port != 0) return name + text(std::to_string(port).c_str()) + text("::SOCKET");
  if (!deviceName.empty()) return name + deviceName + text("::INSTR");
  return name + text("INSTR");
}

}  // namespace zuvisa
