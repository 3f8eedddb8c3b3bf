#include "host/client/RackFile.h"

#include <map>

#include "rules/CaseRules.h"
#include "host/client/Errors.h"
#include "host/client/ExpertItems.h"
#include "host/client/PropertyTags.h"

namespace visasys {

namespace {

using json = nlohmann::ordered_json;

// ---- writing ----

json ConfiguredJson(const Item& item) {
  const int64_t kind = item.Integer(tags::InterfaceKind).value_or(-1);
  if (item.Integer(tags::Static).value_or(0) == 0) return nullptr;
  if (kind == kinds::Tcpip) {
    const std::optional<TcpipTarget> address = ParseTcpipName(item.Name());
    if (!address) return nullptr;
    json configured{{"kind", "tcpip"}, {"host", address->host}};
    if (address->port.value_or(0) != 0) configured["port"] = *address->port;
    if (!address->device.value_or(std::string()).empty()) configured["device"] = *address->device;
    return configured;
  }
  if (kind == kinds::Serial) return json{{"kind", "serial-enet"}, {"server", item.Text(tags::PortName)}};
  return nullptr;
}

json RackEntry(const Item& item) {
  json entry{{"name", item.Name()}, {"alias", item.Text(tags::Alias)}};
  const json configured = ConfiguredJson(item);
  if (!configured.is_null()) entry["configured"] = configured;
  if (item.Integer(tags::InterfaceKind).value_or(-1) == kinds::Serial && item.Find(tags::BaudRate) != nullptr) {
    json serial = SerialSettingsJson(SerialSettingsOf(item));
    serial.erase("codes");  // the words say it, and import reads the words
    entry["serial"] = serial;
  }
  return entry;
}

// ---- reading ----

class RackReader {
 public:
  explicit RackReader(const std::string& source) : source_(source) {}

  std::vector<RackItem> Read(const json& document) const {
    CheckVersion(document);
    if (!document.contains("items") || !document["items"].is_array()) {
      throw HostError(kExitFile, source_ + " has no \"items\" list");
    }
    std::vector<RackItem> items;
    std::map<std::string, size_t> seen;
    for (const json& entry : document["items"]) {
      const std::string where = source_ + ": item " + std::to_string(items.size() + 1);
      if (!entry.is_object() || !entry.contains("name") || !entry["name"].is_string() ||
          entry["name"].get<std::string>().empty()) {
        throw HostError(kExitFile, where + " has no \"name\"");
      }
      RackItem item;
      item.name = entry["name"].get<std::string>();
      const std::string at = where + " (" + item.name + ")";
      if (!seen.emplace(zu::rules::ToUpperAscii(item.name), items.size()).second) throw HostError(kExitFile, at + " is listed twice");
      if (entry.contains("alias")) item.alias = Text(entry["alias"], at + ": \"alias\"");
      if (entry.contains("configured")) item.configured = ReadConfigured(entry["configured"], at);
      if (entry.contains("serial")) item.serial = ReadSerial(entry["serial"], at);
      items.push_back(std::move(item));
    }
    return items;
  }

 private:
  void CheckVersion(const json& document) const {
    if (!document.contains("version") || !document["version"].is_number_integer()) {
      throw HostError(kExitFile, source_ + " has no rack format version", "\"version\" must be a whole number");
    }
    const int64_t version = document["version"].get<int64_t>();
    if (version > kRackFormatVersion) {
      throw HostError(kExitFile, source_ + " is a rack file of version " + std::to_string(version),
                      "this visasys reads versions up to " + std::to_string(kRackFormatVersion) +
                          "; import it with the visasys that wrote it, or a newer one");
    }
    if (version < 1) throw HostError(kExitFile, source_ + " has no valid rack format version", "versions begin at 1");
  }

  std::string Text(const json& value, const std::string& what) const {
    if (!value.is_string()) throw HostError(kExitFile, what + " must be a text");
    return value.get<std::string>();
  }

  uint32_t Number(const json& value, const std::string& what, uint32_t low, uint32_t high) const {
    if (!value.is_number_integer() || value.get<int64_t>() < low || value.get<int64_t>() > high) {
      throw HostError(kExitFile, what + " must be a whole number from " + std::to_string(low) + " to " +
                                     std::to_string(high));
    }
    return static_cast<uint32_t>(value.get<int64_t>());
  }

  TcpipTarget ReadTcpip(const json& value, const std::string& at) const {
    TcpipTarget address;
    if (!value.contains("host")) throw HostError(kExitFile, at + ": a tcpip resource needs a \"host\"");
    address.host = Text(value["host"], at + ": \"host\"");
    if (value.contains("port")) address.port = Number(value["port"], at + ": \"port\"", 1, 65535);
    if (value.contains("device")) address.device = Text(value["device"], at + ": \"device\"");
    if (address.device && address.device->empty()) address.device.reset();  // no device name
    if (address.port && address.device) {
      throw HostError(kExitFile, at + ": a tcpip resource has a \"port\" or a \"device\", not both");
    }
    return address;
  }

  RackConfigured ReadConfigured(const json& value, const std::string& at) const {
    if (!value.is_object() || !value.contains("kind") || !value["kind"].is_string()) {
      throw HostError(kExitFile, at + ": \"configured\" needs a \"kind\"");
    }
    RackConfigured configured;
    const std::string kind = value["kind"].get<std::string>();
    if (kind == "tcpip") {
      configured.tcpip = true;
      configured.address = ReadTcpip(value, at);
    } else if (kind == "serial-enet") {
      if (!value.contains("server")) throw HostError(kExitFile, at + ": a serial-enet port needs a \"server\"");
      configured.server = Text(value["server"], at + ": \"server\"");
    } else {
      throw HostError(kExitFile, at + ": unknown \"kind\" '" + kind + "'", "tcpip or serial-enet");
    }
    return configured;
  }

  // A coded setting: one of its words, or the raw code.
  uint32_t Code(const json& settings, const char* key, PropertyTag tag, const std::string& at) const {
    const std::string what = at + ": \"serial\" \"" + key + "\"";
    if (!settings.contains(key)) throw HostError(kExitFile, what + " is missing");
    const json& value = settings[key];
    if (value.is_number_integer()) return Number(value, what, 0, UINT32_MAX);
    if (value.is_string()) {
      if (const std::optional<uint32_t> code = ValueCode(tag, value.get<std::string>())) return *code;
    }
    throw HostError(kExitFile, what + " must be one of " + ValueWords(tag));
  }

  PortSettings ReadSerial(const json& value, const std::string& at) const {
    if (!value.is_object()) throw HostError(kExitFile, at + ": \"serial\" is no object");
    PortSettings settings;
    for (const char* key : {"baud", "dataBits"}) {
      if (!value.contains(key)) throw HostError(kExitFile, at + ": \"serial\" \"" + key + "\" is missing");
    }
    settings.baud = Number(value["baud"], at + ": \"serial\" \"baud\"", 1, UINT32_MAX);
    settings.dataBits = Number(value["dataBits"], at + ": \"serial\" \"dataBits\"", 0, UINT32_MAX);
    settings.parity = Code(value, "parity", tags::Parity, at);
    settings.stopBits = Code(value, "stopBits", tags::StopBits, at);
    settings.flow = Code(value, "flow", tags::FlowControl, at);
    return settings;
  }

  const std::string& source_;
};

}  // namespace

json RackDocument(Expert& expert) {
  json items = json::array();
  for (const Item& item : AllItems(expert)) items.push_back(RackEntry(item));
  const std::string version = ExpertVersion(expert);
  return json{{"format", kRackFormat},
              {"version", kRackFormatVersion},
              {"expert", InternalName(expert)},
              {"expertVersion", version},
              {"items", items}};
}

bool IsRackDocument(const json& document) {
  return document.is_object() && document.contains("format") && document["format"] == kRackFormat;
}

std::vector<RackItem> ReadRackItems(const json& document, const std::string& source) {
  return RackReader(source).Read(document);
}

}  // namespace visasys
