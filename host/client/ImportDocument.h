// Import from memory: an expert's export file or a rack file (RackFile.h), as text or as a
// parsed document, applied through the expert, or with `dryRun` only checked. `source` is the
// file's name as the user knows it ("the uploaded file" for the console), which messages and
// the report name.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "host/client/ImportReport.h"
#include "host/client/Plugin.h"

namespace visasys {

// The document of an import file's text. Throws HostError (status 5) for text that is no
// JSON or nests deeper than any export file.
nlohmann::ordered_json ParseImportText(const std::string& text, const std::string& source);

// Applies the document: its requests are all built first, so that a bad document changes
// nothing (HostError, status 5); then each item is validated and imported. A refused item is
// an outcome of the report, not an exception (see ImportReport::Failure).
ImportReport ImportDocument(Expert& expert, const nlohmann::ordered_json& document, const std::string& source,
                            bool dryRun = false);

}  // namespace visasys
