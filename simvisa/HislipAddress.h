// Where a HiSLIP instrument is: the device field of TCPIP[board]::host::hislip<n>[,port]::INSTR
// read as the sub-address (hislip<n>) and the port (4880 when none is given). The resource-name
// parser keeps "hislip0,4881" whole as the device name, as PyVISA does; this splits it.
//
// Free functions without state; safe from any thread.
#pragma once
#include <cstdint>
#include <string>

#include "protocol/HislipMessage.h"

namespace simvisa {

struct HislipAddress {
  std::string host;
  uint16_t port = zu::hislip::kDefaultPort;
  std::string subAddress = zu::hislip::kDefaultSubAddress;
};

// True when device names a HiSLIP device (hislip followed by digits, any letter case, then
// optionally a comma and a port from 1 to 65535); *address gets its sub-address and port.
// False for every other device name (inst0, gpib0,5, hislip, hislip0,, hislip0,0).
bool ParseHislipDevice(const std::string& device, HislipAddress* address);

}  // namespace simvisa
