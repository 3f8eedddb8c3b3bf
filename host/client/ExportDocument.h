// The expert's export as a document: the export tags of every item that has any, with the
// interface kind and the words of coded values beside the raw ones, which are what import
// reads: {"expert", "version", "exportTags", "items": [{"name", "properties", "text"}]}.
#pragma once

#include <nlohmann/json.hpp>

#include "host/client/Plugin.h"

namespace visasys {

// Throws HostError when the expert fails a read.
nlohmann::ordered_json ExportDocument(Expert& expert);

}  // namespace visasys
