// JsonReport: one pass as one JSON object, for --json:
//   {"cacheFile", "changed", "changes": [lines], "milliseconds",
//    "resources": [{"name", "interface", "present" (true, false, or null when not known),
//                   "queried", "answered", "answer", "truncated",
//                   "identification": {"manufacturer", "model", "serialNumber", "firmware"},
//                   "error", "milliseconds"}]}
// or, for a pass that failed, {"cacheFile", "error"}. Texts are valid UTF-8 (answers are
// cleaned before they get here); anything else would be shown as U+FFFD.
//
// Thread-safety: pure functions.
#pragma once

#include <string>
#include <vector>

#include "tools/identify/IdentifyPass.h"

namespace identify {

// One line, no line break at the end.
std::string PassJson(const std::string& cacheFile, const PassReport& pass,
                     const std::vector<std::string>& changes);
std::string FailureJson(const std::string& cacheFile, const std::string& error);

}  // namespace identify
