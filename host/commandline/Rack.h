// The whole rack as one file: every item's alias, the TCP/IP resources and device-server
// serial ports entered in the VISA configuration file, and the settings of every serial port,
// so that a second rack can be set up like the first (`export --all`, `import`).
//
// The file is JSON, {"format": "visasys rack", "version": 1, "expert", "expertVersion",
// "items": [...]}, described in host/README.md. Import checks the whole file before it asks
// anything of the expert, then validates each change through the expert before applying it;
// a refused change is counted as failed with the expert's message and changes nothing.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "host/commandline/Commands.h"

namespace visasys {

// The version of the rack format this visasys writes and reads.
inline constexpr int kRackFormatVersion = 1;

// Writes the rack file to `file` (standard output for "" or "-").
void ExportRack(Context& context, const std::string& file);
// Whether `document` is a rack file (rather than the expert's own export).
bool IsRackDocument(const nlohmann::ordered_json& document);
// Applies a rack file; with `dryRun` only says what would change. Throws HostError with
// status 5 for a file that is no rack file of a version this visasys reads (nothing changed),
// and with status 1 once the changes are reported when any of them failed.
void ImportRack(Context& context, const std::string& file, const nlohmann::ordered_json& document,
                bool dryRun);

}  // namespace visasys
