/*
 * Turns the client library's results into ordered JSON. Keys keep the order in which they are
 * inserted here, so moving an assignment changes the printed document. ImportJson picks one of two
 * layouts by the kind of report, and both write a refusal through PutRefusal, so its keys are the
 * same in each.
 */
#include "host/client/ResultJson.h"

#include "host/client/PropertyTags.h"
#include "host/client/RackFile.h"
#include "host/client/Text.h"

namespace visasys {

namespace {

using json = nlohmann::ordered_json;

void PutRefusal(json& entry, const HostError& error) {
  entry["code"] = HexCode(error.code());
  entry["codeName"] = error.codeName();
  entry["message"] = error.Line();
}

json ExportImportJson(const ImportReport& report) {
  const std::string would = report.dryRun ? "would " : "";
  // Starts as an array, not null, so a report without outcomes still gives [] for its items.
  json items = json::array();
  for (const ImportOutcome& outcome : report.outcomes) {
    json entry{{"name", outcome.name}};
    // Skipped is tested first: an outcome that also held an error would be listed as skipped,
    // without the refusal's keys.
    if (outcome.skipped()) {
      entry["result"] = "skipped";
      entry["reason"] = outcome.reason;
    } else if (outcome.error) {
      entry["result"] = report.dryRun ? "would fail" : "failed";
      PutRefusal(entry, *outcome.error);
    } else {
      // A dry run gives "would import", a real one "imported".
      entry["result"] = would + "import" + (report.dryRun ? "" : "ed");
    }
    items.push_back(entry);
  }
  return json{{"file", report.source}, {"dryRun", report.dryRun}, {"imported", report.imported},
              {"failed", report.failed}, {"skipped", report.skipped}, {"items", items}};
}

json RackImportJson(const ImportReport& report) {
  const std::string would = report.dryRun ? "would " : "";
  json changes = json::array();
  for (const ImportOutcome& outcome : report.outcomes) {
    json entry{{"name", outcome.name}, {"part", outcome.part}, {"change", outcome.change},
               {"result", would + (outcome.error ? "fail" : "import")}};
    if (outcome.error) PutRefusal(entry, *outcome.error);
    changes.push_back(entry);
  }
  return json{{"file", report.source}, {"format", kRackFormat}, {"dryRun", report.dryRun},
              {"imported", report.imported}, {"unchanged", report.unchanged}, {"failed", report.failed},
              {"changes", changes}};
}

}  // namespace

json ItemSummaryJson(const Item& item) {
  json row;
  row["name"] = item.Name();
  row["alias"] = item.Text(tags::Alias);
  row["kind"] = item.KindName();
  row["present"] = item.Present();
  row["manufacturer"] = item.Text(tags::ManufacturerName);
  row["model"] = item.Text(tags::ModelName);
  row["serialNumber"] = item.Text(tags::SerialNumber);
  return row;
}

json ItemListJson(const std::vector<Item>& items) {
  json list = json::array();
  for (const Item& item : items) list.push_back(ItemSummaryJson(item));
  return json{{"items", list}};
}

json AliasJson(const AliasResult& result) {
  json answer{{"name", result.resource}, {"alias", result.alias}, {"takenOver", result.takenOver}};
  // A takeover whose previous holder has an empty name leaves both keys out, so readers must test
  // for them even when takenOver is true.
  if (result.takenOver && !result.previous.empty()) {
    answer["previousHolder"] = result.previous;
    answer["previousHolderAlias"] = result.previousAlias;
  }
  return answer;
}

json RemoveJson(const RemoveResult& result) {
  // The removable value is a constant; only removed tells one outcome from another.
  return json{{"name", result.resource}, {"removable", true}, {"removed", result.removed}};
}

json SerialJson(const SerialResult& result) {
  // The settings' own keys come first; name and changed are added after them.
  json answer = SerialSettingsJson(result.settings);
  answer["name"] = result.resource;
  answer["changed"] = result.changed;
  return answer;
}

json RenameJson(const RenameResult& result) { return json{{"name", result.resource}, {"newName", result.newName}}; }

json ImportJson(const ImportReport& report) {
  return report.rack ? RackImportJson(report) : ExportImportJson(report);
}

}  // namespace visasys
