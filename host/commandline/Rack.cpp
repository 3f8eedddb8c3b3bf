/*
 * Exports the rack's items as a JSON document and applies such a document to a rack again. Export
 * turns each item into an entry with its alias, its configured address and its serial settings.
 * Import first parses and checks the whole document into RackItem values, so a malformed file is
 * refused before anything changes. RackImport then compares each entry with a snapshot of the rack
 * and adds the resource, then sets the serial settings, and sets the aliases after all items. Each
 * step that differs is recorded as a Change, failed or not, and the report at the end is built
 * from those records; a dry run takes the same path without applying.
 */
#include "host/commandline/Rack.h"

#include <cwctype>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <vector>

#include "host/commandline/CommandSupport.h"
#include "host/client/Errors.h"
#include "host/commandline/OutputFile.h"
#include "host/client/PropertyTags.h"
#include "host/client/Text.h"
#include "host/client/ValueText.h"

namespace visasys {

namespace {

using json = nlohmann::ordered_json;

// Written as "format" by ExportRack and compared by IsRackDocument, so changing the text makes
// files exported earlier unrecognisable.
constexpr const char* kRackFormat = "visasys rack";

// A configured TCP/IP resource: its host and its port (a socket) or device name.
struct TcpipAddress {
  std::string host;
  // 0 means no port: the reader accepts only 1 to 65535, and the request and the texts leave a 0
  // out.
  uint32_t port = 0;
  std::string device;
};

// A resource the rack file enters in the configuration file when it is missing.
struct Configured {
  // Decides which of the other two fields counts: `address` when true, `server` when false.
  bool tcpip = false;  // else a serial port on a device server
  TcpipAddress address;
  std::string server;
};

// One entry of the file. An absent optional means the file says nothing about that part and the
// import leaves it alone; an alias that is present but empty asks for the alias to be removed.
struct RackItem {
  std::string name;
  std::optional<std::string> alias;
  std::optional<Configured> configured;
  std::optional<PortSettings> serial;
};

// Makes the key for comparing names without regard to case. It works byte by byte, and the cast to
// unsigned char is needed because std::toupper is undefined for negative values.
std::string Upper(const std::string& text) {
  std::string upper = text;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

// "TCPIPn::HOST::PORT::SOCKET", "TCPIPn::HOST::DEVICE::INSTR" or "TCPIPn::HOST::INSTR".
std::optional<TcpipAddress> ParseTcpipName(const std::string& name) {
  std::vector<std::string> parts;
  for (size_t start = 0;;) {
    const size_t end = name.find("::", start);
    parts.push_back(name.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 2;
  }
  if (parts.size() < 3 || parts.size() > 4 || parts[1].empty()) return std::nullopt;
  TcpipAddress address;
  address.host = parts[1];
  const std::string kind = Upper(parts.back());
  if (parts.size() == 3) return kind == "INSTR" ? std::optional<TcpipAddress>(address) : std::nullopt;
  if (kind == "INSTR") {
    address.device = parts[2];
    return address;
  }
  // Digits only and at most five of them, so std::stoul below can neither throw nor overflow.
  if (kind != "SOCKET" || parts[2].empty() || parts[2].size() > 5 ||
      parts[2].find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  address.port = static_cast<uint32_t>(std::stoul(parts[2]));
  return address;
}

// ---- writing ----

json ConfiguredJson(const Item& item) {
  // Returns null when there is nothing an import could enter again: the Static property is missing
  // or 0, the interface kind is neither 6 (TCP/IP) nor 5 (serial), or the TCP/IP name does not
  // parse. ExportRack then leaves "configured" out.
  const int64_t kind = item.Integer(tags::InterfaceKind).value_or(-1);
  if (item.Integer(tags::Static).value_or(0) == 0) return nullptr;
  if (kind == 6) {
    const std::optional<TcpipAddress> address = ParseTcpipName(item.Name());
    if (!address) return nullptr;
    json configured{{"kind", "tcpip"}, {"host", address->host}};
    if (address->port != 0) configured["port"] = address->port;
    if (!address->device.empty()) configured["device"] = address->device;
    return configured;
  }
  if (kind == 5) return json{{"kind", "serial-enet"}, {"server", item.Text(tags::PortName)}};
  return nullptr;
}

// ---- reading ----

class RackReader {
 public:
  // Keeps a reference to the file name, which must outlive the reader; the name is used only in
  // error messages.
  explicit RackReader(const std::string& file) : file_(file) {}

  // Checks the version before the items, so a file from a newer program is refused for its version
  // and not for some entry this reader does not understand. The first bad entry throws and nothing
  // is returned.
  std::vector<RackItem> Read(const json& document) const {
    if (!document.contains("version") || !document["version"].is_number_integer()) {
      throw HostError(kExitFile, file_ + " has no rack format version", "\"version\" must be a whole number");
    }
    const int64_t version = document["version"].get<int64_t>();
    if (version > kRackFormatVersion) {
      throw HostError(kExitFile, file_ + " is a rack file of version " + std::to_string(version),
                      "this visasys reads versions up to " + std::to_string(kRackFormatVersion) +
                          "; import it with the visasys that wrote it, or a newer one");
    }
    if (version < 1) throw HostError(kExitFile, file_ + " has no valid rack format version", "versions begin at 1");
    if (!document.contains("items") || !document["items"].is_array()) {
      throw HostError(kExitFile, file_ + " has no \"items\" list");
    }
    std::vector<RackItem> items;
    // Keys are upper-case names, so "asrl1" after "ASRL1" counts as listed twice. The import
    // relies on this, since it also finds items by upper-case name.
    std::map<std::string, size_t> seen;
    for (const json& entry : document["items"]) {
      // Counted from 1 for the reader of the message: with two entries accepted, the next one is
      // item 3.
      const std::string where = file_ + ": item " + std::to_string(items.size() + 1);
      if (!entry.is_object() || !entry.contains("name") || !entry["name"].is_string() ||
          entry["name"].get<std::string>().empty()) {
        throw HostError(kExitFile, where + " has no \"name\"");
      }
      RackItem item;
      item.name = entry["name"].get<std::string>();
      const std::string at = where + " (" + item.name + ")";
      if (!seen.emplace(Upper(item.name), items.size()).second) throw HostError(kExitFile, at + " is listed twice");
      if (entry.contains("alias")) item.alias = Text(entry["alias"], at + ": \"alias\"");
      if (entry.contains("configured")) item.configured = ReadConfigured(entry["configured"], at);
      if (entry.contains("serial")) item.serial = ReadSerial(entry["serial"], at);
      items.push_back(std::move(item));
    }
    return items;
  }

 private:
  std::string Text(const json& value, const std::string& what) const {
    if (!value.is_string()) throw HostError(kExitFile, what + " must be a text");
    return value.get<std::string>();
  }

  uint32_t Number(const json& value, const std::string& what, uint32_t low, uint32_t high) const {
    // The limits are widened to 64 bits for the comparison, so -1 is refused instead of wrapping
    // to 4294967295, and the cast below cannot lose anything.
    if (!value.is_number_integer() || value.get<int64_t>() < low || value.get<int64_t>() > high) {
      throw HostError(kExitFile, what + " must be a whole number from " + std::to_string(low) + " to " +
                                     std::to_string(high));
    }
    return static_cast<uint32_t>(value.get<int64_t>());
  }

  Configured ReadConfigured(const json& value, const std::string& at) const {
    if (!value.is_object() || !value.contains("kind") || !value["kind"].is_string()) {
      throw HostError(kExitFile, at + ": \"configured\" needs a \"kind\"");
    }
    Configured configured;
    const std::string kind = value["kind"].get<std::string>();
    if (kind == "tcpip") {
      configured.tcpip = true;
      if (!value.contains("host")) throw HostError(kExitFile, at + ": a tcpip resource needs a \"host\"");
      configured.address.host = Text(value["host"], at + ": \"host\"");
      if (value.contains("port")) configured.address.port = Number(value["port"], at + ": \"port\"", 1, 65535);
      if (value.contains("device")) configured.address.device = Text(value["device"], at + ": \"device\"");
      // The port was read with a lower limit of 1, so a value other than 0 means that the file
      // gave one.
      if (configured.address.port != 0 && !configured.address.device.empty()) {
        throw HostError(kExitFile, at + ": a tcpip resource has a \"port\" or a \"device\", not both");
      }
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
    // A raw code may be any 32-bit number and is not compared with the known words; whether it is
    // acceptable shows only when the port is given the settings. A text that is no known word
    // falls through to the error, which lists the words.
    if (value.is_number_integer()) return Number(value, what, 0, UINT32_MAX);
    if (value.is_string()) {
      if (const std::optional<uint32_t> code = ValueCode(tag, value.get<std::string>())) return *code;
    }
    throw HostError(kExitFile, what + " must be one of " + ValueWords(tag));
  }

  PortSettings ReadSerial(const json& value, const std::string& at) const {
    if (!value.is_object()) throw HostError(kExitFile, at + ": \"serial\" is no object");
    PortSettings settings;
    // Must come before the reads below: operator[] on a const JSON object requires the key to
    // exist. Code makes the same test for the other three settings.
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

  const std::string& file_;
};

// ---- applying ----

// One change of the import and how it went.
struct Change {
  std::string name;
  std::string part;  // "resource", "serial", "alias"
  std::string text;  // what changes, in words ("add tcpip 127.0.0.1 port 5025")
  std::optional<HostError> error;
};

// The alias text the expert accepts: at most 80 letters, digits, '-' and '_'.
bool ValidAliasText(const std::string& alias) {
  // Used by the dry run alone; a real import leaves the judgement to SetAlias. An empty alias
  // passes, as it stands for a removal.
  if (alias.size() > 80) return false;
  for (wchar_t c : Widen(alias)) {
    if (!std::iswalnum(static_cast<wint_t>(c)) && c != L'-' && c != L'_') return false;
  }
  return true;
}

// Serves one import: construct it, call Run once, then Report. The constructor reads the rack, Run
// adds to `changes_` and `unchanged_`, and Report turns them into output and, when something
// failed, an exception.
class RackImport {
 public:
  RackImport(Context& context, bool dryRun) : context_(context), dryRun_(dryRun) {
    for (Item& item : AllItems(context)) {
      // The key is made before the item is moved from; afterwards its name could no longer be
      // relied on.
      const std::string key = Upper(item.Name());
      current_.emplace(key, std::move(item));
    }
  }

  void Run(const std::vector<RackItem>& items) {
    std::vector<const RackItem*> aliases;
    for (const RackItem& item : items) {
      if (!Resource(item)) continue;  // what belongs to a resource that could not be added waits
      if (item.serial) Serial(item);
      // An exact comparison, so an alias that differs only in case is still set. Aliases are
      // gathered here and set after the loop, when every resource the file adds has been entered.
      if (item.alias && *item.alias != CurrentAlias(item.name)) aliases.push_back(&item);
      else if (item.alias) ++unchanged_;
    }
    Aliases(aliases);
  }

  void Report(const std::string& file) {
    size_t failed = 0, done = 0;
    // Picks the counter to raise: a change with an error counts as failed, any other as done.
    for (const Change& change : changes_) (change.error ? failed : done) += 1;
    const std::string would = dryRun_ ? "would " : "";
    if (context_.json) {
      json list = json::array();
      for (const Change& change : changes_) {
        json entry{{"name", change.name}, {"part", change.part}, {"change", change.text},
                   {"result", would + (change.error ? "fail" : "import")}};
        // Only failed changes carry these three keys.
        if (change.error) {
          entry["code"] = HexCode(change.error->code());
          entry["codeName"] = change.error->codeName();
          entry["message"] = change.error->Line();
        }
        list.push_back(entry);
      }
      Emit(context_, json{{"file", file}, {"format", kRackFormat}, {"dryRun", dryRun_}, {"imported", done},
                          {"unchanged", unchanged_}, {"failed", failed}, {"changes", list}});
    } else {
      for (const Change& change : changes_) {
        if (!change.error) *context_.out << (dryRun_ ? "would " + change.text : Done(change.text)) << '\n';
      }
      if (dryRun_) {
        *context_.out << "would import " << done << ", unchanged " << unchanged_ << ", would fail " << failed
                      << " (dry run: nothing changed)\n";
      } else {
        *context_.out << "imported " << done << ", unchanged " << unchanged_ << ", failed " << failed << '\n';
      }
    }
    // Flushed before the failures go to standard error, so that on a shared terminal they come
    // after the summary.
    context_.out->flush();
    for (const Change& change : changes_) {
      if (change.error) std::cerr << "visasys: " << would << "fail: " << Visible(change.error->Line()) << '\n';
    }
    // Thrown only after the full report, and nothing is rolled back: the changes that succeeded
    // stay. With 2 failed and 3 done the text is "2 of 5 changes failed".
    if (failed > 0) {
      HostError error(kExitRefused, (dryRun_ ? "dry run of the import of " : "import of ") + file,
                      std::to_string(failed) + " of " + std::to_string(failed + done) + " changes " +
                          (dryRun_ ? "would fail" : "failed"));
      throw error.AlreadyInOutput();
    }
  }

 private:
  // "add X" becomes "added X", "set X" stays, "remove X" becomes "removed X".
  static std::string Done(const std::string& text) {
    for (const auto& [verb, past] : {std::pair<const char*, const char*>{"add ", "added "}, {"remove ", "removed "}}) {
      // rfind with position 0 matches only at the start of the text, so a verb inside a resource
      // name is left alone.
      if (text.rfind(verb, 0) == 0) return past + text.substr(std::string(verb).size());
    }
    return text;
  }

  const Item* Current(const std::string& name) const {
    const auto found = current_.find(Upper(name));
    return found == current_.end() ? nullptr : &found->second;
  }

  // Empty both for an item without an alias and for an item the rack lacks, so removing the alias
  // of either counts as unchanged.
  std::string CurrentAlias(const std::string& name) const {
    const Item* item = Current(name);
    return item != nullptr ? item->Text(tags::Alias) : std::string();
  }

  // Runs `check`, then `apply` unless this is a dry run; records the change, failed when either
  // throws.
  bool Record(Change change, const std::function<void()>& check, const std::function<void()>& apply) {
    // A HostError is confined to its own change and the import goes on with the next; any other
    // exception ends the import.
    try {
      check();
      if (!dryRun_) apply();
    } catch (const HostError& error) {
      change.error = error;
    }
    // Read before `change` is moved into the list.
    const bool ok = !change.error;
    changes_.push_back(std::move(change));
    return ok;
  }

  // Enters the resource when the file configures it and the rack lacks it; false when it
  // could not be entered.
  bool Resource(const RackItem& item) {
    // Nothing to enter, so the parts that follow are still tried; if the rack lacks the item,
    // Serial records that as a failure.
    if (!item.configured) return true;
    const Configured& wanted = *item.configured;
    if (const Item* present = Current(item.name)) {
      const std::string server = present->Text(tags::PortName);
      // Only a configured serial port can conflict with the file, by being on another server. A
      // TCP/IP resource was found by its name, which already carries its address, so it counts as
      // unchanged.
      if (!wanted.tcpip && present->Integer(tags::Static).value_or(0) != 0 && server != wanted.server) {
        // The check always throws, so the conflict is recorded as a failure in a dry run and in a
        // real one alike, and the false returned makes Run skip the item's serial settings and
        // alias.
        return Record({item.name, "resource", "configure " + item.name + " on " + wanted.server, {}},
                      [&] {
                        throw HostError(kExitRefused, "importing " + item.name,
                                        "it is configured on the server " + server + " here, not on " +
                                            wanted.server + "; remove it first to move it");
                      },
                      [] {});
      }
      ++unchanged_;
      return true;
    }
    // Filled once and used by both lambdas below. They capture it by reference, which holds
    // because Record runs them before it returns.
    ComPtr<HostBag> request = NewRequest();
    PutBool(request.get(), tags::IsDevice, true);
    std::string text;
    if (wanted.tcpip) {
      Put(request.get(), tags::InterfaceKind, 6);
      PutText(request.get(), tags::HostName, wanted.address.host);
      if (wanted.address.port != 0) Put(request.get(), tags::TcpipPort, wanted.address.port);
      if (!wanted.address.device.empty()) PutText(request.get(), tags::TcpipDeviceName, wanted.address.device);
      text = "add " + item.name + " (tcpip " + wanted.address.host +
             (wanted.address.port != 0 ? " port " + std::to_string(wanted.address.port) : std::string()) +
             (wanted.address.device.empty() ? std::string() : " device " + wanted.address.device) + ")";
    } else {
      Put(request.get(), tags::InterfaceKind, 5);
      PutText(request.get(), tags::ResourceName, item.name);
      PutText(request.get(), tags::PortName, wanted.server);
      text = "add " + item.name + " (serial-enet on " + wanted.server + ")";
    }
    const std::string what = "importing " + item.name;
    const bool added = Record(
        {item.name, "resource", text, {}},
        [&] {
          if (wanted.tcpip) {
            // The tcpip request carries no resource name, so the name follows from the address. If
            // the entry's name differed, the resource would be entered under one name while the
            // serial and alias steps looked for another.
            const std::string made = TcpipName(wanted.address.host, wanted.address.port, wanted.address.device);
            if (!SameName(made, item.name)) {
              throw HostError(kExitRefused, what,
                              "its host and " + std::string(wanted.address.port != 0 ? "port" : "device") +
                                  " make " + made + ", not this name");
            }
          }
          // Validation runs in a real import too, ahead of the creation. `used` and `third` only
          // receive what the call hands back and are not read.
          ComPtr<IvqSysEnumPropertyTag> used;
          int32_t third = 0;
          CheckEdit(context_, context_.expert->createDelete()->ValidateNewItemRequest(request.get(), used.Put(), &third),
                    what);
        },
        [&] {
          int32_t status = 0;
          ComPtr<IvqSysPropertyBag4> created;
          CheckEdit(context_, context_.expert->createDelete()->CreateNewItem(request.get(), &status, created.Put()),
                    what);
        });
    if (added) {
      // From here on the new resource is as a new one is: no alias, the default settings.
      Item fresh;
      // Recorded in a dry run as well, so that the steps after this one treat the resource as
      // present. The name and the interface kind are enough for them: Serial tests for kind 5, and
      // the alias steps read the name.
      Property name;
      name.tag = tags::ResourceName;
      name.type = vqSysPropertyTypeString;
      name.value = item.name;
      fresh.properties.push_back(name);
      Property kind;
      kind.tag = tags::InterfaceKind;
      kind.type = vqSysPropertyTypeULong;
      kind.value = wanted.tcpip ? 6 : 5;
      fresh.properties.push_back(kind);
      current_[Upper(item.name)] = fresh;
    }
    return added;
  }

  void Serial(const RackItem& item) {
    const PortSettings& wanted = *item.serial;
    // Points into `current_`, which nothing changes until Record has returned.
    const Item* present = Current(item.name);
    if (present != nullptr && present->Integer(tags::InterfaceKind).value_or(-1) == 5 &&
        SerialSettingsOf(*present) == wanted) {
      ++unchanged_;
      return;
    }
    const std::string what = "importing the serial settings of " + item.name;
    // The first two tests apply to both kinds of run; trying the settings on the port happens only
    // in a dry run, as a real import is about to apply them anyway.
    Record({item.name, "serial", "set the serial settings of " + item.name + ": " + SerialSettingsText(wanted), {}},
           [&] {
             if (present == nullptr) {
               throw HostError(kExitNoItem, what, "there is no item of that name here");
             }
             if (present->Integer(tags::InterfaceKind).value_or(-1) != 5) {
               throw HostError(kExitRefused, what, "it is a " + present->KindName() + " item here, not a serial port");
             }
             // Only the port can judge the settings, by taking them: a dry run has it try them
             // and then puts back what it had.
             if (dryRun_) AsImportOf(what, [&] { TrySerialSettings(context_, item.name, wanted, SerialSettingsOf(*present)); });
           },
           [&] { AsImportOf(what, [&] { ApplySerialSettings(context_, item.name, wanted); }); });
  }

  // Runs `change`; a refusal with a code is reported as `what`.
  static void AsImportOf(const std::string& what, const std::function<void()>& change) {
    try {
      change();
    } catch (const HostError& error) {
      // An error without a code keeps its own wording. Either way Record catches it and marks the
      // change as failed.
      if (!error.hasCode()) throw;
      throw HostError(error.status(), what, error.code(), error.detail(), error.codeName());
    }
  }

  // Aliases last, each through SetAlias, which checks and applies in one call. An alias still
  // held by an item that the file gives another alias is tried again once that one moved.
  void Aliases(const std::vector<const RackItem*>& items) {
    if (dryRun_) {
      PlanAliases(items);
      return;
    }
    std::vector<const RackItem*> pending = items;
    std::map<const RackItem*, HostError> refused;
    // Each pass tries the aliases still refused. If A wants "x", held by B, and B wants "y", the
    // first pass refuses A and moves B, and the second sets A. A pass that settles nothing ends
    // the loop.
    for (bool progress = true; progress && !pending.empty();) {
      progress = false;
      std::vector<const RackItem*> again;
      for (const RackItem* item : pending) {
        const std::string& alias = *item->alias;
        int32_t takenOver = 0;
        CzuBStr other;
        const HRESULT result = context_.expert->primary()->SetAlias(Widen(item->name).c_str(), Widen(alias).c_str(), 0,
                                                                   &takenOver, &other);
        // Only this result is worth another try, since a later move can free the alias. Any other
        // failure is final and recorded below.
        if (result == VQ_E_ALREADY_IN_USE) {
          // Overwrites the refusal of an earlier pass, so the message names the holder found last.
          refused.insert_or_assign(item, HostError(kExitRefused, AliasWhat(*item), result,
                                                   "already used by " + Holder(alias, item->name)));
          again.push_back(item);
          continue;
        }
        // A final failure counts as progress too, because the item leaves the list. The list
        // therefore shrinks with every further pass and the loop must end.
        progress = true;
        refused.erase(item);
        Change change{item->name, "alias", AliasText(*item), {}};
        if (FAILED(result)) change.error = HostError(kExitRefused, AliasWhat(*item), result, EditDetail(context_, result, {}));
        changes_.push_back(std::move(change));
      }
      pending = std::move(again);
    }
    // Whatever is left was refused in the last pass, so at() finds an entry for each. These
    // changes come after the settled ones, not in the file's order.
    for (const RackItem* item : pending) changes_.push_back({item->name, "alias", AliasText(*item), refused.at(item)});
  }

  // The dry run's aliases: the text rule, and whether the alias would still belong to another item
  // once every alias of the file is in place.
  void PlanAliases(const std::vector<const RackItem*>& items) {
    std::map<std::string, std::string> holders;  // alias (upper) -> resource, after the import
    std::map<std::string, const RackItem*> moving;
    for (const RackItem* item : items) moving[Upper(item->name)] = item;
    for (const auto& [key, present] : current_) {
      // An item about to get a new alias gives up its present one, so that one blocks nobody.
      // Items whose alias stays the same are not in `items` and keep theirs in `holders`.
      if (moving.count(key) != 0) continue;
      const std::string alias = present.Text(tags::Alias);
      if (!alias.empty()) holders[Upper(alias)] = present.Name();
    }
    for (const RackItem* item : items) {
      Change change{item->name, "alias", AliasText(*item), {}};
      const std::string& alias = *item->alias;
      // The dry run never calls SetAlias, so it has to apply the text rule itself and fill in the
      // code a refusal would carry.
      if (!ValidAliasText(alias)) {
        change.error = HostError(kExitRefused, AliasWhat(*item), VQ_E_INVALID_ALIAS, ResultMeaning(VQ_E_INVALID_ALIAS));
      } else if (!alias.empty()) {
        const auto held = holders.find(Upper(alias));
        if (held != holders.end() && !SameName(held->second, item->name)) {
          change.error = HostError(kExitRefused, AliasWhat(*item), VQ_E_ALREADY_IN_USE, "already used by " + held->second);
        } else {
          // Claims the alias for the entries that follow: if two items of the file want "scope"
          // and "SCOPE", the first is planned and the second fails as already used.
          holders[Upper(alias)] = item->name;
        }
      }
      changes_.push_back(std::move(change));
    }
  }

  std::string Holder(const std::string& alias, const std::string& except) const {
    try {
      // Reads the rack afresh, because `current_` does not follow the aliases set during the
      // import and could name a holder that has already moved.
      for (const Item& candidate : AllItems(context_)) {
        if (SameName(candidate.Text(tags::Alias), alias) && !SameName(candidate.Name(), except)) {
          return candidate.Name();
        }
      }
    } catch (const HostError&) {
      // Only for the message.
    }
    return "another resource";
  }

  static std::string AliasWhat(const RackItem& item) {
    return item.alias->empty() ? "importing: removing the alias of " + item.name
                               : "importing the alias '" + *item.alias + "' for " + item.name;
  }
  // The first word matters: Done turns a leading "remove " into "removed " for the report and
  // leaves "set" as it is.
  static std::string AliasText(const RackItem& item) {
    return item.alias->empty() ? "remove the alias of " + item.name : "set the alias of " + item.name + ": " + *item.alias;
  }

  Context& context_;
  const bool dryRun_;
  // The rack as read at the start plus the resources entered since; serial settings and aliases
  // set by the import are not written back.
  std::map<std::string, Item> current_;  // by upper-case name
  std::vector<Change> changes_;
  // Counts parts, not items: an entry whose resource, serial settings and alias all match already
  // adds 3.
  size_t unchanged_ = 0;
};

}  // namespace

void ExportRack(Context& context, const std::string& file) {
  json items = json::array();
  for (const Item& item : AllItems(context)) {
    // The alias is written even when empty, so importing the file removes an alias the item has
    // gained since the export.
    json entry{{"name", item.Name()}, {"alias", item.Text(tags::Alias)}};
    const json configured = ConfiguredJson(item);
    if (!configured.is_null()) entry["configured"] = configured;
    // Serial settings are exported only when the item has a baud rate property; otherwise the
    // entry has no "serial" and an import leaves the port's settings alone.
    if (item.Integer(tags::InterfaceKind).value_or(-1) == 5 && item.Find(tags::BaudRate) != nullptr) {
      json serial = SerialSettingsJson(SerialSettingsOf(item));
      serial.erase("codes");  // the words say it, and import reads the words
      entry["serial"] = serial;
    }
    items.push_back(entry);
  }
  CzuBStr version;
  context.expert->primary()->GetVersion(&version);
  const json document{{"format", kRackFormat},
                      {"version", kRackFormatVersion},
                      {"expert", InternalName(context)},
                      {"expertVersion", Narrow(version)},
                      {"items", items}};
  // The document itself is the output here, so the function returns without the summary, which
  // would spoil it for a program reading it.
  if (file.empty() || file == "-") {
    *context.out << document.dump(2) << '\n';
    return;
  }
  // Throws when the file cannot be written, so the summary below appears only for a finished
  // export.
  WriteOutputFile(file, document.dump(2) + '\n');
  if (context.json) {
    Emit(context, json{{"file", file}, {"format", kRackFormat}, {"items", items.size()}});
  } else {
    *context.out << "exported the rack (" << items.size() << (items.size() == 1 ? " item" : " items") << ") to "
                 << Visible(file) << '\n';
  }
}

// The order of the tests matters: the key may be read only once the document is known to be an
// object that contains it. The version is left to RackReader, which can say what is wrong with it.
bool IsRackDocument(const json& document) {
  return document.is_object() && document.contains("format") && document["format"] == kRackFormat;
}

void ImportRack(Context& context, const std::string& file, const json& document, bool dryRun) {
  // Parsed in full before the rack is read or changed.
  const std::vector<RackItem> items = RackReader(file).Read(document);
  const std::string ours = InternalName(context);
  // A document without an "expert" text is accepted; only one that names a different expert is
  // refused.
  if (document.contains("expert") && document["expert"].is_string() &&
      !SameName(document["expert"].get<std::string>(), ours)) {
    throw HostError(kExitFile, file + " is the rack of the expert " + document["expert"].get<std::string>(),
                    "this plug-in's expert is " + ours);
  }
  // Constructed only after the checks, since the constructor reads every item of the rack.
  RackImport import(context, dryRun);
  import.Run(items);
  import.Report(file);
}

}  // namespace visasys
