#include "host/client/ImportDocument.h"

#include <cstdlib>
#include <vector>

#include "host/client/EditCheck.h"
#include "host/client/ExpertItems.h"
#include "host/client/JsonNesting.h"
#include "host/client/PropertyTags.h"
#include "host/client/RackFile.h"
#include "host/client/RackImport.h"
#include "host/client/Requests.h"
#include "host/client/SerialSettings.h"
#include "host/client/Text.h"

namespace visasys {

namespace {

using json = nlohmann::ordered_json;

// An export file nests 4 levels; anything much deeper is no export file.
constexpr size_t kMaxImportDepth = 64;

struct Request {
  std::string name;
  ComPtr<HostBag> bag;
};

// The tag and type a key of "properties" names: a tag name of the table, or a number.
PropertyTag KeyTag(const std::string& key, int32_t* type, const std::string& where) {
  if (const TagInfo* info = FindTagByName(key)) {
    *type = info->type;
    return info->tag;
  }
  char* end = nullptr;
  const unsigned long number = std::strtoul(key.c_str(), &end, 0);
  if (key.empty() || *end != '\0' || number > 0xFFFFFFFFul) {
    throw HostError(kExitFile, where + ": unknown property '" + key + "'");
  }
  return static_cast<PropertyTag>(number);
}

HRESULT PutValue(HostBag* bag, PropertyTag tag, int32_t type, const json& value, const std::string& what) {
  switch (type) {
    case vqSysPropertyTypeBool:
      if (!value.is_boolean()) throw HostError(kExitFile, what + " must be true or false");
      return bag->SetBool(tag, value.get<bool>() ? 1 : 0);
    case vqSysPropertyTypeLong:
      if (!value.is_number_integer() || value.get<int64_t>() < INT32_MIN || value.get<int64_t>() > INT32_MAX) {
        throw HostError(kExitFile, what + " must be a signed 32-bit number");
      }
      return bag->SetLong(tag, static_cast<int32_t>(value.get<int64_t>()));
    case vqSysPropertyTypeULong:
      if (!value.is_number_integer() || value.get<int64_t>() < 0 || value.get<int64_t>() > UINT32_MAX) {
        throw HostError(kExitFile, what + " must be an unsigned 32-bit number");
      }
      return bag->SetULong(tag, static_cast<uint32_t>(value.get<int64_t>()));
    case vqSysPropertyTypeDouble:
      if (!value.is_number()) throw HostError(kExitFile, what + " must be a number");
      return bag->SetDouble(tag, value.get<double>());
    case vqSysPropertyTypeString:
      if (!value.is_string()) throw HostError(kExitFile, what + " must be a text");
      return bag->SetString(tag, Widen(value.get<std::string>()).c_str());
    default:
      throw HostError(kExitFile, what + ": values of this type cannot be imported");
  }
}

void SetFromJson(HostBag* bag, const std::string& key, const json& given, const std::string& where) {
  int32_t type = 0;
  const PropertyTag tag = KeyTag(key, &type, where);
  json value = given;
  if (value.is_object()) {
    if (!value.contains("type") || !value["type"].is_string() || !value.contains("value")) {
      throw HostError(kExitFile, where + ": " + key + " needs \"type\" and \"value\"");
    }
    type = TypeFromName(value["type"].get<std::string>());
    value = json(value["value"]);
  }
  const std::string what = where + ": " + key;
  Check(PutValue(bag, tag, type, value, what), what);
}

// Every item's request, or HostError (status 5) for the first entry that is wrong.
std::vector<Request> BuildRequests(const json& items, const std::string& expertName, const std::string& source) {
  std::vector<Request> requests;
  size_t index = 0;
  for (const json& entry : items) {
    const std::string where = source + ": item " + std::to_string(++index);
    if (!entry.is_object() || !entry.contains("name") || !entry["name"].is_string()) {
      throw HostError(kExitFile, where + " has no \"name\"");
    }
    Request request{entry["name"].get<std::string>(), NewRequest()};
    PutText(request.bag.get(), tags::ResourceName, request.name);
    PutText(request.bag.get(), tags::ExpertName, expertName);
    if (entry.contains("properties")) {
      if (!entry["properties"].is_object()) throw HostError(kExitFile, where + ": \"properties\" is no object");
      for (const auto& [key, value] : entry["properties"].items()) {
        SetFromJson(request.bag.get(), key, value, where + " (" + request.name + ")");
      }
    }
    requests.push_back(std::move(request));
  }
  return requests;
}

// One item imported: the changes `serial` and `rename` make are checked first, the same way
// (a serial port tries the settings, and refuses those it cannot take), then prepared and
// applied. The refusal, if any.
std::optional<HostError> ImportItem(Expert& expert, const Request& request, const std::string& what) {
  ComPtr<IvqSysEnumPropertyTag> changed;
  CzuBStr message;
  HRESULT result =
      expert.primary()->ValidateItemChange(Widen(request.name).c_str(), request.bag.get(), changed.Put(), &message);
  std::string detail = Narrow(message);
  if (SUCCEEDED(result)) {
    int32_t prepared = 0, needsChange = 0;
    result = expert.importExport()->PrepareImport(request.bag.get(), &prepared, 0, &needsChange);
    detail.clear();
  }
  if (SUCCEEDED(result)) {
    int32_t applied = 0, status = 0;
    result = expert.importExport()->ImportItem(Widen(request.name).c_str(), request.bag.get(), &applied, &status);
  }
  if (FAILED(result)) return HostError(kExitRefused, what, result, EditDetail(expert, result, detail));
  return std::nullopt;
}

// The serial settings a request carries; false when one of them is missing.
bool RequestedSettings(HostBag* bag, PortSettings* settings) {
  uint32_t kind = 0;
  int32_t signedKind = 0;
  if (FAILED(bag->GetULong(tags::InterfaceKind, &kind))) {
    if (FAILED(bag->GetLong(tags::InterfaceKind, &signedKind))) return false;
    kind = static_cast<uint32_t>(signedKind);
  }
  return kind == kinds::Serial && SUCCEEDED(bag->GetULong(tags::BaudRate, &settings->baud)) &&
         SUCCEEDED(bag->GetULong(tags::DataBits, &settings->dataBits)) &&
         SUCCEEDED(bag->GetULong(tags::Parity, &settings->parity)) &&
         SUCCEEDED(bag->GetULong(tags::StopBits, &settings->stopBits)) &&
         SUCCEEDED(bag->GetULong(tags::FlowControl, &settings->flow));
}

// What ImportItem's checks say of the item, without applying it: serial settings are tried
// on the port, which alone can judge them, and what the port had is put back.
std::optional<HostError> CheckImportItem(Expert& expert, const Request& request, const std::string& what) {
  try {
    PortSettings wanted;
    HRESULT result = S_OK;
    std::string detail;
    if (RequestedSettings(request.bag.get(), &wanted)) {
      const Item present = GetItemTags(
          expert, request.name, {tags::BaudRate, tags::DataBits, tags::Parity, tags::StopBits, tags::FlowControl});
      TrySerialSettings(expert, request.name, wanted, SerialSettingsOf(present));
    } else {
      // Of any other kind, or with a setting missing: the check refuses or passes it without
      // touching the port.
      ComPtr<IvqSysEnumPropertyTag> changed;
      CzuBStr message;
      result = expert.primary()->ValidateItemChange(Widen(request.name).c_str(), request.bag.get(), changed.Put(),
                                                    &message);
      detail = Narrow(message);
    }
    if (SUCCEEDED(result)) {
      int32_t prepared = 0, needsChange = 0;
      result = expert.importExport()->PrepareImport(request.bag.get(), &prepared, 0, &needsChange);
      detail.clear();
    }
    if (FAILED(result)) return HostError(kExitRefused, what, result, EditDetail(expert, result, detail));
  } catch (const HostError& error) {
    if (!error.hasCode()) return error;
    return HostError(error.status(), what, error.code(), error.detail(), error.codeName());
  }
  return std::nullopt;
}

ImportReport ImportExportFile(Expert& expert, const json& document, const std::string& source, bool dryRun) {
  if (!document.is_object() || !document.contains("items") || !document["items"].is_array()) {
    throw HostError(kExitFile, source + " has no \"items\" list");
  }
  const std::string ours = InternalName(expert);
  const std::string expertName =
      document.contains("expert") && document["expert"].is_string() ? document["expert"].get<std::string>() : ours;
  const std::vector<Request> requests = BuildRequests(document["items"], expertName, source);
  ImportReport report;
  report.source = source;
  report.dryRun = dryRun;
  for (const Request& request : requests) {
    ImportOutcome outcome;
    outcome.name = request.name;
    if (!SameName(expertName, ours)) {
      outcome.reason = "the item belongs to the expert " + expertName;
      ++report.skipped;
    } else {
      const std::string what = "importing " + request.name;
      outcome.error = dryRun ? CheckImportItem(expert, request, what) : ImportItem(expert, request, what);
      ++(outcome.error ? report.failed : report.imported);
    }
    report.outcomes.push_back(std::move(outcome));
  }
  return report;
}

}  // namespace

json ParseImportText(const std::string& text, const std::string& source) {
  // The parser recurses into nested values: a deep file would overflow the stack.
  if (JsonNestingDepth(text) > kMaxImportDepth) {
    throw HostError(kExitFile, source + " is no export file",
                    "its arrays and objects nest deeper than " + std::to_string(kMaxImportDepth) + " levels");
  }
  try {
    return json::parse(text);
  } catch (const json::exception& error) {
    throw HostError(kExitFile, source + " is not valid JSON", error.what());
  }
}

ImportReport ImportDocument(Expert& expert, const json& document, const std::string& source, bool dryRun) {
  if (IsRackDocument(document)) return ImportRack(expert, document, source, dryRun);
  return ImportExportFile(expert, document, source, dryRun);
}

}  // namespace visasys
