// What an import did, or with a dry run would do: one outcome per item of an expert's export
// file, or per change of a rack file (its resource, its serial settings, its alias), and the
// counts. The front ends print it; Failure() is the import's failure when any outcome failed.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "host/client/Errors.h"

namespace visasys {

struct ImportOutcome {
  std::string name;
  std::string part;    // a rack file's: "resource", "serial" or "alias"; "" for an export file's item
  std::string change;  // a rack file's change in words ("add X (tcpip H port P)")
  std::string reason;  // why an item was skipped ("" when it was not)
  std::optional<HostError> error;  // the refusal, when it failed
  bool skipped() const { return !reason.empty(); }
};

struct ImportReport {
  bool rack = false;       // a rack file (else the expert's export file)
  std::string source;      // the file's name as the user knows it
  bool dryRun = false;
  std::vector<ImportOutcome> outcomes;
  size_t imported = 0, failed = 0, skipped = 0;
  size_t unchanged = 0;    // a rack file's settings that were already so

  // The import's own failure ("N of M items failed") when any outcome failed; it is
  // AlreadyInOutput, since the report tells each refusal.
  std::optional<HostError> Failure() const;
};

}  // namespace visasys
