// The JSON form of the client library's results: what `visasys --json COMMAND` prints and
// the console's API answers, the same document for both. Pure functions.
#pragma once

#include <vector>

#include <nlohmann/json.hpp>

#include "host/client/ImportReport.h"
#include "host/client/ItemEdits.h"
#include "host/client/Items.h"
#include "host/client/SerialSettings.h"

namespace visasys {

// {"name", "alias", "kind", "present", "manufacturer", "model", "serialNumber"}: a row of
// `list`, and what `add` answers.
nlohmann::ordered_json ItemSummaryJson(const Item& item);
// {"items": [ItemSummaryJson...]}
nlohmann::ordered_json ItemListJson(const std::vector<Item>& items);
// {"name", "alias", "takenOver"} and, when taken over, "previousHolder", "previousHolderAlias".
nlohmann::ordered_json AliasJson(const AliasResult& result);
// {"name", "removable": true, "removed"}
nlohmann::ordered_json RemoveJson(const RemoveResult& result);
// The settings (SerialSettingsJson) with "name" and "changed".
nlohmann::ordered_json SerialJson(const SerialResult& result);
// {"name", "newName"}
nlohmann::ordered_json RenameJson(const RenameResult& result);
// An export file's import: {"file", "dryRun", "imported", "failed", "skipped", "items"}; a
// rack file's: {"file", "format", "dryRun", "imported", "unchanged", "failed", "changes"}.
// A failed outcome has "code", "codeName" and "message" (the refusal's line).
nlohmann::ordered_json ImportJson(const ImportReport& report);

}  // namespace visasys
