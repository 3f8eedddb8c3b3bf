// The whole rack as one file: every item's alias, the TCP/IP resources and device-server
// serial ports entered in the VISA configuration file, and the settings of every serial port,
// so that a second rack can be set up like the first (`export --all`, `import`).
//
// The file is JSON, {"format": "visasys rack", "version": 1, "expert", "expertVersion",
// "items": [...]}, described in host/README.md. This is its writing and its reading; applying
// one is RackImport.h.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/client/Plugin.h"
#include "host/client/TcpipTarget.h"
#include "host/client/ValueText.h"

namespace visasys {

// The version of the rack format this visasys writes and reads.
inline constexpr int kRackFormatVersion = 1;
inline constexpr const char* kRackFormat = "visasys rack";

// A resource the rack file enters in the configuration file when it is missing.
struct RackConfigured {
  bool tcpip = false;  // else a serial port on a device server
  TcpipTarget address;
  std::string server;
};

struct RackItem {
  std::string name;
  std::optional<std::string> alias;
  std::optional<RackConfigured> configured;
  std::optional<PortSettings> serial;
};

// The rack of the expert's items as a document. Throws HostError when the expert fails a read.
nlohmann::ordered_json RackDocument(Expert& expert);
// Whether `document` is a rack file (rather than the expert's own export).
bool IsRackDocument(const nlohmann::ordered_json& document);
// The items of a rack file, every one checked; HostError (status 5) naming `source` for a
// file that is no rack file of a version this visasys reads.
std::vector<RackItem> ReadRackItems(const nlohmann::ordered_json& document, const std::string& source);

}  // namespace visasys
