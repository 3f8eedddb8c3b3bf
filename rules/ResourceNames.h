// Building and taking apart VISA resource names, as every program around the plug-in needs
// them: the fields of a name, its interface and its class, and the names of TCP/IP
// resources (VXI-11 and HiSLIP instruments, raw sockets).
//
// The TCP/IP naming rule is the one of the public header zuvisa/TcpipName.h, which includes
// nothing of the tree and so cannot use this one; a test of rules/tests checks that the two
// agree. Names are compared and classed by the ASCII rule of CaseRules.h.
//
// Pure functions; safe from any thread. Failures: std::bad_alloc only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zu::rules {

// The resource classes, the last field of a name.
inline constexpr char kClassInstr[] = "INSTR";
inline constexpr char kClassSocket[] = "SOCKET";
inline constexpr char kClassRaw[] = "RAW";
inline constexpr char kClassBackplane[] = "BACKPLANE";
inline constexpr char kClassIntfc[] = "INTFC";

// The device name a VXI-11 instrument has when a name gives none.
inline constexpr char kDefaultTcpipDevice[] = "inst0";

// The fields between the "::" separators, in order; one field for a text without "::", and
// empty fields where separators meet or stand at an end ("A::::B" is "A", "", "B").
std::vector<std::string> ResourceNameFields(std::string_view name);

// The first field: "GPIB0" for "GPIB0::5::INSTR"; the whole text when it has no "::".
std::string InterfaceOf(std::string_view name);

// The last field in upper case (ASCII): "INSTR" for "gpib0::5::instr"; "" when the text has
// no "::".
std::string ResourceClassOf(std::string_view name);

// "TCPIP0::H::P::SOCKET" when port is not 0, else "TCPIP0::H::D::INSTR" when the device name
// is not empty, else "TCPIP0::H::INSTR": the rule of zuvisa::TcpipResourceName.
std::string TcpipResourceName(std::string_view host, std::string_view deviceName, uint32_t port);

// "TCPIP0::H::P::SOCKET": a raw socket.
std::string TcpipSocketName(std::string_view host, uint32_t port);

// "TCPIP0::H::D::INSTR" (VXI-11 device D, inst0 by default).
std::string TcpipInstrName(std::string_view host, std::string_view deviceName = kDefaultTcpipDevice);

// "TCPIP0::H::hislipN::INSTR": HiSLIP server N of the host.
std::string HislipInstrName(std::string_view host, unsigned server = 0);

// What a TCP/IP resource name says: its host, and its port (raw socket) or its device name
// (instrument; empty in "TCPIP0::H::INSTR").
struct TcpipNameParts {
  std::string host;
  std::string device;
  uint32_t port = 0;
};

// The parts of "TCPIPn::H::P::SOCKET", "TCPIPn::H::D::INSTR" or "TCPIPn::H::INSTR" (letter
// case free; the board number optional and not kept, as every name built here is board 0);
// nothing for another name, an empty host or device, or a port that is not one to five digits
// (its value is not checked further).
std::optional<TcpipNameParts> ParseTcpipResourceName(std::string_view name);

// A key under which two names of one resource are equal: upper case (ASCII), and for TCP/IP
// names the default board written out ("TCPIP::" is "TCPIP0::") and the default device too
// ("TCPIP0::h::INSTR" is "TCPIP0::H::INST0::INSTR"). Other names are only upper-cased.
std::string ComparableResourceName(std::string_view name);

}  // namespace zu::rules
