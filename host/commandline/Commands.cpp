#include "host/commandline/Commands.h"
#include "host/commandline/CommandSupport.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>

#include <nlohmann/json.hpp>

#include "zuvisa/TcpipName.h"
#include "host/client/ConfigFileCheck.h"
#include "host/client/Errors.h"
#include "host/client/HostBag.h"
#include "host/client/Items.h"
#include "host/commandline/JsonNesting.h"
#include "host/commandline/OutputFile.h"
#include "host/client/PropertyTags.h"
#include "host/commandline/Rack.h"
#include "host/client/Text.h"
#include "host/client/ValueText.h"

namespace visasys {

namespace {

using json = nlohmann::ordered_json;

// An export file nests 4 levels; anything much deeper is no export file.
constexpr size_t kMaxImportDepth = 64;

}  // namespace

// ---- results of edits ----

// Check() for the calls that change the configuration file. E_FAIL and E_ACCESSDENIED come
// back when the expert cannot read or write that file, and bring no message: then the file
// is looked at, and what is wrong with it becomes the detail.
std::string EditDetail(Context& context, HRESULT result, const std::string& detail) {
  if (result != E_FAIL && result != E_ACCESSDENIED) return detail;
  const std::string problem = DescribeConfigFileProblem(context.expert->ConfigFilePath());
  if (problem.empty()) return detail;
  return detail.empty() ? problem : detail + "; " + problem;
}

HRESULT CheckEdit(Context& context, HRESULT result, const std::string& what, const std::string& detail) {
  if (SUCCEEDED(result)) return result;
  return Check(result, what, EditDetail(context, result, detail));
}

// ---- reading items ----

Item GetItem(Context& context, const std::string& name) {
  ComPtr<IvqSysPropertyBag4> bag;
  const HRESULT result = context.expert->primary()->GetItem(Widen(name).c_str(), bag.Put());
  if (result == VQ_E_RESOURCE_NOT_ACCESSIBLE) {
    throw HostError(kExitNoItem, "no item named '" + name + "'", result,
                    "see 'visasys list' for the names and aliases");
  }
  Check(result, "reading item '" + name + "'");
  if (!bag) throw HostError(kExitRefused, "reading item '" + name + "'", E_POINTER, "no bag came back");
  Item item = ReadItem(bag.get(), "reading item '" + name + "'");
  if (item.Name().empty()) {
    Property property;
    property.tag = tags::ResourceName;
    property.type = vqSysPropertyTypeString;
    property.value = name;
    item.properties.push_back(property);
  }
  return item;
}

std::vector<Item> AllItems(Context& context) {
  ComPtr<ItemCollector> collector(ItemCollector::Create());
  const HRESULT result = context.expert->primary()->EnumerateItems(collector.get());
  Check(result, "listing the items");
  std::vector<Item> items;
  for (const auto& bag : collector->TakeBags()) items.push_back(ReadItem(bag.get(), "listing the items"));
  return items;
}

namespace {

json Summary(const Item& item) {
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

std::string ClassWord(const std::string& name) {
  const size_t colon = name.rfind(':');
  std::string word = colon == std::string::npos ? std::string() : name.substr(colon + 1);
  for (char& c : word) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return word;
}

}  // namespace

void Emit(Context& context, const json& document) { *context.out << document.dump(2) << '\n'; }

// ---- requests ----

ComPtr<HostBag> NewRequest() { return ComPtr<HostBag>(HostBag::Create()); }

void Put(HostBag* bag, PropertyTag tag, uint32_t value) { Check(bag->SetULong(tag, value), "building the request"); }
void PutText(HostBag* bag, PropertyTag tag, const std::string& value) {
  Check(bag->SetString(tag, Widen(value).c_str()), "building the request");
}
void PutBool(HostBag* bag, PropertyTag tag, bool value) {
  Check(bag->SetBool(tag, value ? 1 : 0), "building the request");
}

namespace {

ComPtr<HostBag> SettingsRequest(const PortSettings& settings) {
  ComPtr<HostBag> bag = NewRequest();
  Put(bag.get(), tags::InterfaceKind, 5);
  Put(bag.get(), tags::BaudRate, settings.baud);
  Put(bag.get(), tags::DataBits, settings.dataBits);
  Put(bag.get(), tags::Parity, settings.parity);
  Put(bag.get(), tags::StopBits, settings.stopBits);
  Put(bag.get(), tags::FlowControl, settings.flow);
  return bag;
}

// The port judges serial settings (ValidateItemChange sets them on it); the result and the
// expert's message.
HRESULT TrySettingsOnPort(Context& context, const std::string& resource, const PortSettings& settings,
                          std::string* message) {
  ComPtr<HostBag> bag = SettingsRequest(settings);
  ComPtr<IvqSysEnumPropertyTag> changed;
  CzuBStr text;
  const HRESULT valid =
      context.expert->primary()->ValidateItemChange(Widen(resource).c_str(), bag.get(), changed.Put(), &text);
  *message = Narrow(text);
  return valid;
}

std::string SerialWhat(const std::string& resource, const PortSettings& settings) {
  return "serial settings " + SerialSettingsText(settings) + " for " + resource;
}

}  // namespace

void ApplySerialSettings(Context& context, const std::string& resource, const PortSettings& settings) {
  std::string message;
  const HRESULT valid = TrySettingsOnPort(context, resource, settings, &message);
  CheckEdit(context, valid, SerialWhat(resource, settings), message);
  int32_t result = 0;
  ComPtr<HostBag> bag = SettingsRequest(settings);
  const HRESULT applied = context.expert->primary()->ApplyItemChange(Widen(resource).c_str(), bag.get(), &result);
  if (applied == VQ_E_RESOURCE_NOT_ACCESSIBLE) {
    throw HostError(kExitRefused, "storing the serial settings of " + resource, applied,
                    "the port took them, but the VISA configuration file has no entry to keep them in");
  }
  CheckEdit(context, applied, "storing the serial settings of " + resource);
}

void TrySerialSettings(Context& context, const std::string& resource, const PortSettings& settings,
                       const PortSettings& previous) {
  std::string message;
  const HRESULT tried = TrySettingsOnPort(context, resource, settings, &message);
  // Also after a refusal: the settings before the refused one may have been made.
  std::string restoreMessage;
  const HRESULT restored = TrySettingsOnPort(context, resource, previous, &restoreMessage);
  CheckEdit(context, tried, SerialWhat(resource, settings), message);
  if (FAILED(restored)) {
    throw HostError(kExitRefused, "putting back the serial settings of " + resource + " (" +
                                      SerialSettingsText(previous) + ") after trying them",
                    restored, restoreMessage.empty() ? ResultMeaning(restored) : restoreMessage);
  }
}

std::string InternalName(Context& context) {
  CzuBStr name;
  Check(context.expert->primary()->GetInternalName(&name), "reading the expert's internal name");
  return Narrow(name);
}

namespace {

uint32_t SettingCode(PropertyTag tag, const std::string& word) {
  if (const std::optional<uint32_t> code = ValueCode(tag, word)) return *code;
  throw HostError(kExitUsage, "unknown value '" + word + "'");
}

// ---- values of export files ----

json ValueToJson(const Property& property) {
  const TagInfo* info = FindTag(property.tag);
  if (info != nullptr && info->type == property.type) return property.value;
  return json{{"type", TypeName(property.type)}, {"value", property.value}};
}

void SetFromJson(HostBag* bag, const std::string& key, const json& given, const std::string& where) {
  PropertyTag tag = 0;
  int32_t type = 0;
  json value = given;
  if (const TagInfo* info = FindTagByName(key)) {
    tag = info->tag;
    type = info->type;
  } else {
    char* end = nullptr;
    const unsigned long number = std::strtoul(key.c_str(), &end, 0);
    if (key.empty() || *end != '\0' || number > 0xFFFFFFFFul) {
      throw HostError(kExitFile, where + ": unknown property '" + key + "'");
    }
    tag = static_cast<PropertyTag>(number);
  }
  if (value.is_object()) {
    if (!value.contains("type") || !value["type"].is_string() || !value.contains("value")) {
      throw HostError(kExitFile, where + ": " + key + " needs \"type\" and \"value\"");
    }
    type = TypeFromName(value["type"].get<std::string>());
    value = json(value["value"]);
  }
  const std::string what = where + ": " + key;
  HRESULT result = S_OK;
  switch (type) {
    case vqSysPropertyTypeBool:
      if (!value.is_boolean()) throw HostError(kExitFile, what + " must be true or false");
      result = bag->SetBool(tag, value.get<bool>() ? 1 : 0);
      break;
    case vqSysPropertyTypeLong:
      if (!value.is_number_integer() || value.get<int64_t>() < INT32_MIN || value.get<int64_t>() > INT32_MAX) {
        throw HostError(kExitFile, what + " must be a signed 32-bit number");
      }
      result = bag->SetLong(tag, static_cast<int32_t>(value.get<int64_t>()));
      break;
    case vqSysPropertyTypeULong:
      if (!value.is_number_integer() || value.get<int64_t>() < 0 || value.get<int64_t>() > UINT32_MAX) {
        throw HostError(kExitFile, what + " must be an unsigned 32-bit number");
      }
      result = bag->SetULong(tag, static_cast<uint32_t>(value.get<int64_t>()));
      break;
    case vqSysPropertyTypeDouble:
      if (!value.is_number()) throw HostError(kExitFile, what + " must be a number");
      result = bag->SetDouble(tag, value.get<double>());
      break;
    case vqSysPropertyTypeString:
      if (!value.is_string()) throw HostError(kExitFile, what + " must be a text");
      result = bag->SetString(tag, Widen(value.get<std::string>()).c_str());
      break;
    default:
      throw HostError(kExitFile, what + ": values of this type cannot be imported");
  }
  Check(result, what);
}

}  // namespace

std::string TcpipName(const std::string& host, uint32_t port, const std::string& device) {
  return zuvisa::TcpipResourceName(host, device, port);
}

void ListItems(Context& context) {
  const std::vector<Item> items = AllItems(context);
  if (context.json) {
    json list = json::array();
    for (const Item& item : items) list.push_back(Summary(item));
    Emit(context, json{{"items", list}});
    return;
  }
  std::vector<std::vector<std::string>> rows{
      {"NAME", "ALIAS", "KIND", "PRESENT", "MANUFACTURER", "MODEL", "SERIAL"}};
  for (const Item& item : items) {
    const json row = Summary(item);
    rows.push_back({row["name"], row["alias"], row["kind"], item.Present() ? "yes" : "no",
                    row["manufacturer"], row["model"], row["serialNumber"]});
  }
  PrintTable(*context.out, rows);
  *context.out << items.size() << (items.size() == 1 ? " item\n" : " items\n");
}

void ShowItem(Context& context, const std::string& name) {
  const Item item = GetItem(context, name);
  // The name as VISA writes it, whatever letter case or alias was given.
  std::string canonical = context.expert->CanonicalName(item.Name());
  if (canonical.empty()) canonical = item.Name();
  if (context.json) {
    Emit(context, ItemJson(item, canonical));
    return;
  }
  *context.out << Visible(canonical) << '\n';
  std::vector<std::vector<std::string>> known, unknown;
  for (const Property& property : item.properties) {
    if (TagMeaningKnown(property.tag)) {
      known.push_back({"  " + DisplayTagName(property.tag), TypeName(property.type), ValueText(property)});
    } else {
      unknown.push_back({"  " + DisplayTagName(property.tag) + " (" + HexTag(property.tag) + ")",
                         TypeName(property.type), ValueText(property)});
    }
  }
  PrintTable(*context.out, known);
  if (unknown.empty()) return;
  *context.out << "  tags of unknown meaning:\n";
  PrintTable(*context.out, unknown);
}

void SetAlias(Context& context, const std::string& name, const std::string& alias, bool takeOver,
              bool remove) {
  const Item item = GetItem(context, name);
  const std::string resource = item.Name();
  const std::string what = (remove ? "removing the alias of " : "alias '" + alias + "' for ") + resource;
  int32_t takenOver = 0;
  CzuBStr other;
  const HRESULT result = context.expert->primary()->SetAlias(
      Widen(resource).c_str(), Widen(remove ? std::string() : alias).c_str(), takeOver ? 1u : 0u,
      &takenOver, &other);
  if (result == VQ_E_ALREADY_IN_USE) {
    std::string holder;
    try {
      for (const Item& candidate : AllItems(context)) {
        if (SameName(candidate.Text(tags::Alias), alias)) holder = candidate.Name();
      }
    } catch (const HostError&) {
      // Only for the message; the refusal itself is what is reported.
    }
    throw HostError(kExitRefused, what, result,
                    "already used by " + (holder.empty() ? std::string("another resource") : holder) +
                        "; --take-over moves it here");
  }
  CheckEdit(context, result, what);
  json answer{{"name", resource}, {"alias", remove ? std::string() : alias}, {"takenOver", takenOver != 0}};
  std::string previous = Narrow(other);
  std::string previousAlias;
  if (takenOver != 0 && !previous.empty()) {
    try {
      previousAlias = GetItem(context, previous).Text(tags::Alias);
    } catch (const HostError&) {
      // The former holder may no longer be an item of its own.
    }
    answer["previousHolder"] = previous;
    answer["previousHolderAlias"] = previousAlias;
  }
  if (context.json) {
    Emit(context, answer);
    return;
  }
  if (remove) {
    *context.out << Visible(resource) << ": alias removed\n";
    return;
  }
  *context.out << Visible(resource) << ": alias " << Visible(alias);
  if (takenOver != 0 && !previous.empty()) {
    *context.out << " (taken from " << Visible(previous) << ", which now has "
                 << (previousAlias.empty() ? std::string("no alias") : "the alias " + Visible(previousAlias)) << ")";
  }
  *context.out << '\n';
}

namespace {

// `invalidDetail` says what the expert judges in this kind of request, since its refusal
// names no field.
void CreateFromRequest(Context& context, HostBag* request, const std::string& what,
                       const std::string& openFailedDetail, const std::string& invalidDetail) {
  IvqSysExpertCreateDelete* createDelete = context.expert->createDelete();
  ComPtr<IvqSysEnumPropertyTag> used;
  int32_t third = 0;
  const HRESULT valid = createDelete->ValidateNewItemRequest(request, used.Put(), &third);
  if (valid == VQ_E_INSTRUMENT_OPEN_FAILED && !openFailedDetail.empty()) {
    throw HostError(kExitRefused, what, valid, openFailedDetail, "VQ_E_INSTRUMENT_OPEN_FAILED");
  }
  if (valid == VQ_E_INVALID_VALUE) throw HostError(kExitRefused, what, valid, invalidDetail);
  if (valid == VQ_E_ALREADY_IN_USE) {
    throw HostError(kExitRefused, what, valid, "the alias, the resource or its server is already configured");
  }
  CheckEdit(context, valid, what);
  int32_t status = 0;
  ComPtr<IvqSysPropertyBag4> created;
  CheckEdit(context, createDelete->CreateNewItem(request, &status, created.Put()), what);
  if (!created) throw HostError(kExitRefused, what, E_POINTER, "no item came back");
  const Item item = ReadItem(created.get(), what);
  if (context.json) {
    Emit(context, Summary(item));
    return;
  }
  *context.out << "added " << Visible(item.Name());
  if (!item.Text(tags::Alias).empty()) *context.out << " (alias " << Visible(item.Text(tags::Alias)) << ")";
  *context.out << '\n';
}

}  // namespace

void AddTcpip(Context& context, const std::string& host, std::optional<uint32_t> port,
              std::optional<std::string> device, const std::string& alias) {
  ComPtr<HostBag> request = NewRequest();
  Put(request.get(), tags::InterfaceKind, 6);
  PutBool(request.get(), tags::IsDevice, true);
  PutText(request.get(), tags::HostName, host);
  if (port) Put(request.get(), tags::TcpipPort, *port);
  if (device) PutText(request.get(), tags::TcpipDeviceName, *device);
  if (!alias.empty()) PutText(request.get(), tags::Alias, alias);
  const std::string name = TcpipName(host, port.value_or(0), device.value_or(std::string()));
  CreateFromRequest(context, request.get(), "add tcpip " + name,
                    "no instrument answers at " + host +
                        "; give --device (or --port for a socket) to configure it anyway",
                    "the port must be 1 to 65535, and the host and device name may hold no blank, "
                    "':' or quote");
}

void AddSerialEnet(Context& context, const std::string& resource, const std::string& server,
                   const std::string& alias) {
  ComPtr<HostBag> request = NewRequest();
  Put(request.get(), tags::InterfaceKind, 5);
  PutBool(request.get(), tags::IsDevice, true);
  PutText(request.get(), tags::ResourceName, resource);
  PutText(request.get(), tags::PortName, server);
  if (!alias.empty()) PutText(request.get(), tags::Alias, alias);
  CreateFromRequest(context, request.get(), "add serial-enet " + resource + " on " + server, {},
                    "the resource must be ASRLn or ASRLn::INSTR, and the server a host name of "
                    "at least 4 characters");
}

void RemoveItem(Context& context, const std::string& name, bool checkOnly) {
  // A configured resource that VISA cannot reach is no item, yet it may be removed: then the
  // name goes to the expert as given, and the configuration decides.
  std::string resource = name;
  try {
    resource = GetItem(context, name).Name();
  } catch (const HostError& error) {
    if (error.status() != kExitNoItem) throw;
  }
  int32_t out1 = 0, out2 = 0;
  const std::string what = (checkOnly ? "checking whether to remove " : "removing ") + resource;
  const HRESULT removed =
      context.expert->createDelete()->RemoveItem(Widen(resource).c_str(), checkOnly ? -1 : 0, &out1, &out2);
  if (removed == VQ_E_RESOURCE_NOT_ACCESSIBLE) {
    throw HostError(kExitNoItem, "no configured resource named '" + name + "'", removed,
                    "see 'visasys list' for the names and aliases");
  }
  CheckEdit(context, removed, what);
  if (context.json) {
    Emit(context, json{{"name", resource}, {"removable", true}, {"removed", !checkOnly}});
  } else if (checkOnly) {
    *context.out << Visible(resource) << " can be removed\n";
  } else {
    *context.out << "removed " << Visible(resource) << '\n';
  }
}

void SerialSettings(Context& context, const std::string& name, const SerialRequest& request) {
  const Item item = GetItem(context, name);
  const std::string resource = item.Name();
  if (item.Integer(tags::InterfaceKind).value_or(-1) != 5) {
    throw HostError(kExitUsage, "serial: " + resource + " is a " + item.KindName() + " item, not a serial port");
  }
  PortSettings settings = SerialSettingsOf(item);
  if (request.baud) settings.baud = *request.baud;
  if (request.dataBits) settings.dataBits = *request.dataBits;
  if (request.parity) settings.parity = SettingCode(tags::Parity, *request.parity);
  if (request.stopBits) settings.stopBits = SettingCode(tags::StopBits, *request.stopBits);
  if (request.flow) settings.flow = SettingCode(tags::FlowControl, *request.flow);
  const bool change = request.baud || request.dataBits || request.parity || request.stopBits || request.flow;
  if (change) {
    ApplySerialSettings(context, resource, settings);
  }
  if (context.json) {
    json answer = SerialSettingsJson(settings);
    answer["name"] = resource;
    answer["changed"] = change;
    Emit(context, answer);
    return;
  }
  *context.out << Visible(resource) << ": " << SerialSettingsText(settings) << '\n';
}

void RenameTcpip(Context& context, const std::string& name, const std::string& host,
                 std::optional<uint32_t> port, std::optional<std::string> device, bool noCheck) {
  const Item item = GetItem(context, name);
  const std::string resource = item.Name();
  if (item.Integer(tags::InterfaceKind).value_or(-1) != 6) {
    throw HostError(kExitUsage, "rename: " + resource + " is a " + item.KindName() + " item, not a TCP/IP resource");
  }
  const bool socket = ClassWord(resource) == "SOCKET";
  if (socket && device) {
    throw HostError(kExitUsage, "rename: " + resource + " is a socket; give --port, not --device");
  }
  if (!socket && port) {
    throw HostError(kExitUsage, "rename: " + resource + " is an instrument; give --device, not --port");
  }
  ComPtr<HostBag> bag = NewRequest();
  Put(bag.get(), tags::InterfaceKind, 6);
  PutText(bag.get(), tags::HostName, host);
  std::string newName, place;
  if (socket) {
    const uint32_t newPort = port.value_or(static_cast<uint32_t>(item.Integer(tags::TcpipPort).value_or(0)));
    Put(bag.get(), tags::TcpipPort, newPort);
    newName = "TCPIP0::" + host + "::" + std::to_string(newPort) + "::SOCKET";
    place = host + " port " + std::to_string(newPort);
    if (noCheck && (newPort == 0 || newPort > 65535)) throw HostError(kExitUsage, "rename: the port must be 1 to 65535");
  } else {
    const std::string newDevice = device.value_or(item.Text(tags::TcpipDeviceName));
    PutText(bag.get(), tags::TcpipDeviceName, newDevice);
    newName = TcpipName(host, 0, newDevice);
    place = host + (newDevice.empty() ? std::string() : ", device " + newDevice);
  }
  const std::string what = "renaming " + resource + " to " + newName;
  if (noCheck) {
    // What the expert's check would refuse before it tries the address.
    if (host.empty() || host.find_first_of(" :'\"") != std::string::npos) {
      throw HostError(kExitUsage, "rename: the host may not be empty nor hold a blank, ':' or quote");
    }
    std::cerr << "visasys: warning: " << Visible(what) << " without checking that anything answers at "
              << Visible(place) << std::endl;
  } else {
    ComPtr<IvqSysEnumPropertyTag> changed;
    CzuBStr message;
    const HRESULT valid =
        context.expert->primary()->ValidateItemChange(Widen(resource).c_str(), bag.get(), changed.Put(), &message);
    if (valid == VQ_E_RESOURCE_NOT_ACCESSIBLE) {
      std::string detail = Narrow(message);
      if (!detail.empty() && detail.back() != '.') detail += '.';
      throw HostError(kExitRefused, what, valid,
                      (detail.empty() ? std::string() : detail + " ") + "Nothing answered at " + place +
                          "; --no-check renames it all the same (for an instrument that is switched off)");
    }
    CheckEdit(context, valid, what, Narrow(message));
  }
  int32_t result = 0;
  const HRESULT applied = context.expert->primary()->ApplyItemChange(Widen(resource).c_str(), bag.get(), &result);
  if (applied == VQ_E_ALREADY_IN_USE) {
    throw HostError(kExitRefused, what, applied, newName + " is already configured");
  }
  CheckEdit(context, applied, what);
  if (context.json) {
    Emit(context, json{{"name", resource}, {"newName", newName}});
  } else {
    *context.out << "renamed " << Visible(resource) << " to " << Visible(newName) << '\n';
  }
}

void ExportItems(Context& context, const std::string& file, bool all) {
  if (all) {
    ExportRack(context, file);
    return;
  }
  ComPtr<IvqSysEnumPropertyTag> list;
  Check(context.expert->importExport()->GetExportTags(nullptr, list.Put()), "reading the export tags");
  const std::vector<PropertyTag> exportTags = ReadTags(list.get());
  json names = json::array();
  for (PropertyTag tag : exportTags) names.push_back(TagName(tag));
  json items = json::array();
  for (const Item& item : AllItems(context)) {
    json properties = json::object();
    for (PropertyTag tag : exportTags) {
      if (const Property* property = item.Find(tag)) properties[TagName(tag)] = ValueToJson(*property);
    }
    if (properties.empty()) continue;
    for (PropertyTag tag : {tags::InterfaceKind, tags::IsDevice}) {
      if (const Property* property = item.Find(tag)) properties[TagName(tag)] = ValueToJson(*property);
    }
    std::vector<PropertyTag> coded = exportTags;
    coded.push_back(tags::InterfaceKind);
    json entry{{"name", item.Name()}, {"properties", properties}};
    // The words beside the raw values, which are what import reads.
    if (json meanings = MeaningsJson(item, coded); !meanings.empty()) entry["text"] = meanings;
    items.push_back(entry);
  }
  CzuBStr version;
  context.expert->primary()->GetVersion(&version);
  const json document{{"expert", InternalName(context)},
                      {"version", Narrow(version)},
                      {"exportTags", names},
                      {"items", items}};
  if (file.empty() || file == "-") {
    *context.out << document.dump(2) << '\n';
    return;
  }
  WriteOutputFile(file, document.dump(2) + '\n');
  if (context.json) {
    Emit(context, json{{"file", file}, {"items", items.size()}});
  } else {
    *context.out << "exported " << items.size() << (items.size() == 1 ? " item" : " items") << " to "
                 << Visible(file) << '\n';
  }
}

namespace {

// One item of an export file imported: the changes `serial` and `rename` make are checked
// first, the same way (a serial port tries the settings, and refuses those it cannot take),
// then prepared and applied. The refusal, if any.
std::optional<HostError> ImportItem(Context& context, const std::string& name, HostBag* bag, const std::string& what) {
  ComPtr<IvqSysEnumPropertyTag> changed;
  CzuBStr message;
  HRESULT result = context.expert->primary()->ValidateItemChange(Widen(name).c_str(), bag, changed.Put(), &message);
  std::string detail = Narrow(message);
  if (SUCCEEDED(result)) {
    int32_t prepared = 0, needsChange = 0;
    result = context.expert->importExport()->PrepareImport(bag, &prepared, 0, &needsChange);
    detail.clear();
  }
  if (SUCCEEDED(result)) {
    int32_t applied = 0, status = 0;
    result = context.expert->importExport()->ImportItem(Widen(name).c_str(), bag, &applied, &status);
  }
  if (FAILED(result)) return HostError(kExitRefused, what, result, EditDetail(context, result, detail));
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
  return kind == 5 && SUCCEEDED(bag->GetULong(tags::BaudRate, &settings->baud)) &&
         SUCCEEDED(bag->GetULong(tags::DataBits, &settings->dataBits)) &&
         SUCCEEDED(bag->GetULong(tags::Parity, &settings->parity)) &&
         SUCCEEDED(bag->GetULong(tags::StopBits, &settings->stopBits)) &&
         SUCCEEDED(bag->GetULong(tags::FlowControl, &settings->flow));
}

// What ImportItem's checks say of the item, without applying it: serial settings are tried
// on the port, which alone can judge them, and what the port had is put back.
std::optional<HostError> CheckImportItem(Context& context, const std::string& name, HostBag* bag,
                                         const std::string& what) {
  try {
    PortSettings wanted;
    HRESULT result = S_OK;
    std::string detail;
    if (RequestedSettings(bag, &wanted)) {
      TrySerialSettings(context, name, wanted, SerialSettingsOf(GetItem(context, name)));
    } else {
      // Of any other kind, or with a setting missing: the check refuses or passes it without
      // touching the port.
      ComPtr<IvqSysEnumPropertyTag> changed;
      CzuBStr message;
      result = context.expert->primary()->ValidateItemChange(Widen(name).c_str(), bag, changed.Put(), &message);
      detail = Narrow(message);
    }
    if (SUCCEEDED(result)) {
      int32_t prepared = 0, needsChange = 0;
      result = context.expert->importExport()->PrepareImport(bag, &prepared, 0, &needsChange);
      detail.clear();
    }
    if (FAILED(result)) return HostError(kExitRefused, what, result, EditDetail(context, result, detail));
  } catch (const HostError& error) {
    if (!error.hasCode()) return error;
    return HostError(error.status(), what, error.code(), error.detail(), error.codeName());
  }
  return std::nullopt;
}

}  // namespace

void ImportItems(Context& context, const std::string& file, bool dryRun) {
  std::ifstream stream(file, std::ios::binary);
  if (!stream) throw HostError(kExitFile, "cannot read " + file, std::strerror(errno));
  std::ostringstream content;
  content << stream.rdbuf();
  if (stream.bad()) throw HostError(kExitFile, "cannot read " + file, std::strerror(errno));
  const std::string text = content.str();
  // The parser recurses into nested values: a deep file would overflow the stack.
  if (JsonNestingDepth(text) > kMaxImportDepth) {
    throw HostError(kExitFile, file + " is no export file",
                    "its arrays and objects nest deeper than " + std::to_string(kMaxImportDepth) + " levels");
  }
  json document;
  try {
    document = json::parse(text);
  } catch (const json::exception& error) {
    throw HostError(kExitFile, file + " is not valid JSON", error.what());
  }
  if (IsRackDocument(document)) {
    ImportRack(context, file, document, dryRun);
    return;
  }
  if (!document.is_object() || !document.contains("items") || !document["items"].is_array()) {
    throw HostError(kExitFile, file + " has no \"items\" list");
  }
  const std::string ours = InternalName(context);
  const std::string expertName =
      document.contains("expert") && document["expert"].is_string() ? document["expert"].get<std::string>() : ours;
  // Requests first, so that a bad file changes nothing.
  struct Request {
    std::string name;
    ComPtr<HostBag> bag;
  };
  std::vector<Request> requests;
  size_t index = 0;
  for (const json& entry : document["items"]) {
    const std::string where = file + ": item " + std::to_string(++index);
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
  json results = json::array();
  size_t failed = 0, imported = 0, skipped = 0;
  std::vector<HostError> errors;
  for (Request& request : requests) {
    json outcome{{"name", request.name}};
    if (!SameName(expertName, ours)) {
      outcome["result"] = "skipped";
      outcome["reason"] = "the item belongs to the expert " + expertName;
      ++skipped;
      results.push_back(outcome);
      continue;
    }
    const std::string what = "importing " + request.name;
    const std::optional<HostError> refusal =
        dryRun ? CheckImportItem(context, request.name, request.bag.get(), what)
               : ImportItem(context, request.name, request.bag.get(), what);
    if (refusal) {
      ++failed;
      outcome["result"] = dryRun ? "would fail" : "failed";
      outcome["code"] = HexCode(refusal->code());
      outcome["codeName"] = refusal->codeName();
      outcome["message"] = refusal->Line();
      errors.push_back(*refusal);
    } else {
      ++imported;
      outcome["result"] = dryRun ? "would import" : "imported";
    }
    results.push_back(outcome);
  }
  if (context.json) {
    Emit(context, json{{"file", file}, {"dryRun", dryRun}, {"imported", imported}, {"failed", failed}, {"skipped", skipped},
                       {"items", results}});
  } else {
    for (const json& outcome : results) {
      if (outcome["result"] != "failed" && outcome["result"] != "would fail") {
        *context.out << outcome["result"].get<std::string>() << ' ' << Visible(outcome["name"].get<std::string>())
                     << '\n';
      }
    }
    *context.out << (dryRun ? "would import " : "imported ") << imported << (dryRun ? ", would fail " : ", failed ")
                 << failed << ", skipped "
                 << skipped << (dryRun ? " (dry run: nothing changed)" : "") << '\n';
  }
  for (const HostError& error : errors) {
    std::cerr << "visasys: " << (dryRun ? "would fail: " : "") << Visible(error.Line()) << '\n';
  }
  if (failed > 0) {
    HostError error(kExitRefused, (dryRun ? "dry run of the import of " : "import of ") + file,
                    std::to_string(failed) + " of " + std::to_string(requests.size()) + " items " +
                        (dryRun ? "would fail" : "failed"));
    throw error.AlreadyInOutput();
  }
}

}  // namespace visasys
