// The commands of visasys. Each runs an operation of the client library (host/client) and
// prints its result (human-readable or JSON) on the given stream; it throws HostError on
// failure.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include <nlohmann/json.hpp>

#include "host/client/Plugin.h"
#include "host/client/SerialSettings.h"
#include "host/client/TcpipTarget.h"
#include "host/commandline/StandardOutput.h"

namespace visasys {

struct Context {
  Expert* expert = nullptr;
  bool json = false;
  std::ostream* out = nullptr;
  // The buffer behind `out` when that is standard output: `watch` stops when it fails.
  const DescriptorBuffer* output = nullptr;
};

void ListItems(Context& context);
void ShowItem(Context& context, const std::string& name);
void SetAlias(Context& context, const std::string& name, const std::string& alias, bool takeOver,
              bool remove);
void AddTcpip(Context& context, const TcpipTarget& target, const std::string& alias);
void AddSerialEnet(Context& context, const std::string& resource, const std::string& server,
                   const std::string& alias);
void RemoveItem(Context& context, const std::string& name, bool checkOnly);
void SerialSettings(Context& context, const std::string& name, const SerialRequest& request);
// Moves a configured TCP/IP resource. The expert first checks that the new address answers;
// with `noCheck` that check is left out (a warning on standard error says so) and only the
// host's own checks of the host text and the port are made.
void RenameTcpip(Context& context, const std::string& name, const std::string& host,
                 std::optional<uint32_t> port, std::optional<std::string> device, bool noCheck = false);
// The expert's export (the export tags of every item), or with `all` the whole rack
// (host/client/RackFile.h), to `file` (standard output for "" or "-").
void ExportItems(Context& context, const std::string& file, bool all = false);
// Applies an expert's export file or a rack file; with `dryRun` only says what would change.
void ImportItems(Context& context, const std::string& file, bool dryRun = false);
// Subscribes to the change feed (host/client/ChangeFeed.h) and prints every change it tells:
// the expert's notices and the changes of the VISA configuration file that the VISA library
// names, made by any program; until SIGINT, SIGTERM
// or SIGHUP arrives on `signalFd` (a signalfd for those signals, which the caller blocked
// before the plug-in was loaded), or until the output is gone (a write fails, or the reader
// of a pipe left); then withdraws the sink. Throws OutputFailure in the second case.
void Watch(Context& context, int signalFd);

// Prints a JSON document on the command's output.
void Emit(Context& context, const nlohmann::ordered_json& document);

}  // namespace visasys
