// The texts the driver accepts from a request before they reach the configuration file (the
// naming rule of TCPIP resources is driver/items/TcpipName.h).
//
// Pure functions; safe from any thread. Failures: std::bad_alloc only.
#pragma once

#include <cstdint>
#include <string>

namespace zu::driver {

// Resource name of a new alias-only entry: 1 to 255 characters, each a letter, a digit or
// one of "-_:.,[]".
bool IsAllowedRsrcNameText(const std::string& name);

// Host of a TCPIP resource, or its device name: not empty, at most 255 characters, and none
// of blank, ':', apostrophe, double quote or a control character (the alias record quotes
// names with apostrophes; a control character is no part of any host name).
bool IsAllowedTcpipField(const std::string& text);

// Network name of a serial device server: more than 3 and at most 255 characters, dot-
// separated labels of letters, digits and '-' (a dotted IPv4 address is such a name too).
bool IsAllowedServerName(const std::string& name);

// Port number of a serial resource name, "ASRL" and a number alone or followed by
// "::INSTR", read without regard to letter case (a name in the file may be written by any
// program); leading zeros name the same port. False for any other name.
bool SerialPortNumber(const std::string& name, uint16_t* port);

}  // namespace zu::driver
