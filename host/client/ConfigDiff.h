// What a VISA configuration file says about resources, and what differs between two versions
// of it, for `watch`: aliases (ALIASES), configured resources with their keys (TCPIP-RSRCS,
// ASRL-RSRC-ALIAS, ASRL-ENET-RSRCS) and their serial settings. A reader of its own (visasys
// links nothing of the plug-in): sections, Key=Value lines, ';' comment lines, values in
// double quotes, long values split into "Key LineNNNN" pieces. Lines it cannot read are
// skipped, so a damaged file reads as its sound part. Pure functions, safe on any thread.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace visasys {

struct ConfiguredResource {
  std::string name;                           // as written
  std::string section;                        // the section that holds it
  std::map<std::string, std::string> fields;  // its other numbered keys, by key without the number
};

struct ConfigView {
  // Keyed by the upper-case resource name (names compare without regard to case).
  std::map<std::string, ConfiguredResource> resources;
  // (alias, resource) in file order, of the Alias keys below NumAliases.
  std::vector<std::pair<std::string, std::string>> aliases;
};

ConfigView ReadConfigView(const std::string& text);

// One resource whose entry or aliases differ, as a notice kind and what changed, e.g.
// "alias bench, taken from GPIB0::7::INSTR" or "serial 19200 baud (was 9600 baud)".
struct ConfigChange {
  int kind = 0;  // 1 added (its entry appeared), 2 removed (its entry went), 3 changed
  std::string name;
  std::vector<std::string> details;
};

// Removed resources first, then added, then changed (as the expert orders its notices), each
// group by name. An alias that moved is told once, on the resource that has it now.
std::vector<ConfigChange> DiffConfig(const ConfigView& before, const ConfigView& after);

}  // namespace visasys
