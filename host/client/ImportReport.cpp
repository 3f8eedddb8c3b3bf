/*
 * Turns an import's counts into one HostError, or none when nothing failed; a rack file's total is
 * failed plus imported, so 2 and 3 read "2 of 5 changes failed".
 */
#include "host/client/ImportReport.h"

namespace visasys {

std::optional<HostError> ImportReport::Failure() const {
  if (failed == 0) return std::nullopt;
  const size_t total = rack ? failed + imported : outcomes.size();
  HostError error(kExitRefused, (dryRun ? "dry run of the import of " : "import of ") + source,
                  std::to_string(failed) + " of " + std::to_string(total) + (rack ? " changes " : " items ") +
                      (dryRun ? "would fail" : "failed"));
  error.AlreadyInOutput();
  return error;
}

}  // namespace visasys
