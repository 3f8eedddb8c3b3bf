/*
 * Builds the JSON object for a finished or a failed pass and writes both through Dump, which fixes
 * the one-line form and the treatment of bad text.
 */
#include "tools/identify/JsonReport.h"

#include <nlohmann/json.hpp>

namespace identify {

namespace {

// An indent of -1 keeps everything on one line. The library's default error handler throws on
// invalid UTF-8; with replace, an odd byte in a path or an error text cannot cost the whole
// report.
std::string Dump(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::string PassJson(const std::string& cacheFile, const PassReport& pass,
                     const std::vector<std::string>& changes) {
  // Made an array explicitly, so a pass without resources gives [] and not null.
  nlohmann::json resources = nlohmann::json::array();
  for (const ResourceReport& resource : pass.resources) {
    nlohmann::json present = nullptr;
    // An unknown presence keeps the null set above, distinct from false, which means absent.
    if (resource.presence != Presence::kUnknown) present = resource.presence == Presence::kPresent;
    resources.push_back({
        {"name", resource.name},
        {"interface", resource.interfaceName},
        {"present", present},
        {"queried", resource.queried},
        {"answered", resource.answered},
        {"answer", resource.answer},
        {"truncated", resource.truncated},
        {"identification",
         {{"manufacturer", resource.identification.manufacturer},
          {"model", resource.identification.model},
          {"serialNumber", resource.identification.serialNum},
          {"firmware", resource.identification.firmwareRev}}},
        {"error", resource.failure},
        {"milliseconds", resource.took.count()},
    });
  }
  return Dump({{"cacheFile", cacheFile},
               {"changed", !changes.empty()},
               {"changes", changes},
               {"milliseconds", pass.took.count()},
               {"resources", resources}});
}

std::string FailureJson(const std::string& cacheFile, const std::string& error) {
  return Dump({{"cacheFile", cacheFile}, {"error", error}});
}

}  // namespace identify
