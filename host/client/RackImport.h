// Applying a rack file (RackFile.h): the whole file is checked before anything is asked of the
// expert; then each change is validated through the expert before it is applied (resources
// first, then serial settings, aliases last). A refused change is an outcome of the report,
// failed with the expert's message, and changes nothing.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "host/client/ImportReport.h"
#include "host/client/Plugin.h"

namespace visasys {

// With `dryRun` only says what would change. Throws HostError with status 5 for a file that
// is no rack file of a version this visasys reads, or the rack of another expert (nothing
// changed).
ImportReport ImportRack(Expert& expert, const nlohmann::ordered_json& document, const std::string& source,
                        bool dryRun);

}  // namespace visasys
