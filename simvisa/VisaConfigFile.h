// What the library takes from the VISA configuration file: the aliases (ALIASES), the
// network resources that are found without discovery (TCPIP-RSRCS and ASRL-ENET-RSRCS) and
// the serial settings of configured serial ports (ASRL-RSRC-ALIAS, ASRL-ENET-RSRCS), which
// an open with VI_LOAD_CONFIG applies. Read with inih, independently of the plug-in's engine.
//
// ParseVisaConfiguration is safe from any thread (it serialises its use of inih, whose
// options are process-wide). Failure behaviour: it never fails; lines, counts and values it
// cannot understand are skipped, so a malformed file reads as the part of it that is sound.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace simvisa {

struct ConfiguredSerialSettings {
  // VISA encodings, as the file stores them; -1 where the file has no valid number.
  int64_t baudRate = -1, dataBits = -1, parity = -1, stopBits = -1, flowControl = -1;
};

struct VisaConfiguration {
  std::vector<std::pair<std::string, std::string>> aliases;  // (alias, resource), file order
  std::vector<std::string> networkResources;                 // as written, file order
  std::map<std::string, ConfiguredSerialSettings> serial;    // by NameKey of the canonical name
};

VisaConfiguration ParseVisaConfiguration(const std::string& iniText);

}  // namespace simvisa
