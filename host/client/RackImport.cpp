#include "host/client/RackImport.h"

#include <cwctype>
#include <functional>
#include <map>
#include <vector>

#include "rules/CaseRules.h"
#include "host/client/EditCheck.h"
#include "host/client/Errors.h"
#include "host/client/ExpertItems.h"
#include "host/client/PropertyTags.h"
#include "host/client/RackFile.h"
#include "host/client/Requests.h"
#include "host/client/SerialSettings.h"
#include "host/client/Text.h"

namespace visasys {

namespace {

using json = nlohmann::ordered_json;

// The alias text the expert accepts: at most 80 letters, digits, '-' and '_'.
bool ValidAliasText(const std::string& alias) {
  if (alias.size() > 80) return false;
  for (wchar_t c : Widen(alias)) {
    if (!std::iswalnum(static_cast<wint_t>(c)) && c != L'-' && c != L'_') return false;
  }
  return true;
}

// Runs `change`; a refusal with a code is reported as `what`.
void AsImportOf(const std::string& what, const std::function<void()>& change) {
  try {
    change();
  } catch (const HostError& error) {
    if (!error.hasCode()) throw;
    throw HostError(error.status(), what, error.code(), error.detail(), error.codeName());
  }
}

std::string AliasWhat(const RackItem& item) {
  return item.alias->empty() ? "importing: removing the alias of " + item.name
                             : "importing the alias '" + *item.alias + "' for " + item.name;
}

std::string AliasText(const RackItem& item) {
  return item.alias->empty() ? "remove the alias of " + item.name : "set the alias of " + item.name + ": " + *item.alias;
}

// The request that enters a missing resource, and its words.
ComPtr<HostBag> ResourceRequest(const RackItem& item, std::string* text) {
  const RackConfigured& wanted = *item.configured;
  ComPtr<HostBag> request = NewRequest();
  PutBool(request.get(), tags::IsDevice, true);
  if (wanted.tcpip) {
    PutTcpipTarget(request.get(), wanted.address);
    *text = "add " + item.name + " (tcpip " + wanted.address.host +
            (wanted.address.port ? " port " + std::to_string(*wanted.address.port) : std::string()) +
            (wanted.address.device ? " device " + *wanted.address.device : std::string()) + ")";
  } else {
    Put(request.get(), tags::InterfaceKind, kinds::Serial);
    PutText(request.get(), tags::ResourceName, item.name);
    PutText(request.get(), tags::PortName, wanted.server);
    *text = "add " + item.name + " (serial-enet on " + wanted.server + ")";
  }
  return request;
}

// A resource just entered is as a new one is: no alias, the default settings.
Item FreshItem(const std::string& name, uint32_t kind) {
  Item fresh;
  fresh.properties = {TextProperty(tags::ResourceName, name), ULongProperty(tags::InterfaceKind, kind)};
  return fresh;
}

class RackImport {
 public:
  RackImport(Expert& expert, bool dryRun) : expert_(expert), dryRun_(dryRun) {
    for (Item& item : AllItems(expert)) {
      const std::string key = zu::rules::ToUpperAscii(item.Name());
      current_.emplace(key, std::move(item));
    }
  }

  void Run(const std::vector<RackItem>& items) {
    std::vector<const RackItem*> aliases;
    for (const RackItem& item : items) {
      if (!Resource(item)) continue;  // what belongs to a resource that could not be added waits
      if (item.serial) Serial(item);
      if (item.alias && *item.alias != CurrentAlias(item.name)) aliases.push_back(&item);
      else if (item.alias) ++report_.unchanged;
    }
    if (dryRun_) {
      PlanAliases(aliases);
    } else {
      Aliases(aliases);
    }
  }

  ImportReport Take(const std::string& source) {
    report_.rack = true;
    report_.source = source;
    report_.dryRun = dryRun_;
    for (const ImportOutcome& outcome : report_.outcomes) ++(outcome.error ? report_.failed : report_.imported);
    return std::move(report_);
  }

 private:
  const Item* Current(const std::string& name) const {
    const auto found = current_.find(zu::rules::ToUpperAscii(name));
    return found == current_.end() ? nullptr : &found->second;
  }

  std::string CurrentAlias(const std::string& name) const {
    const Item* item = Current(name);
    return item != nullptr ? item->Text(tags::Alias) : std::string();
  }

  void Add(const std::string& name, const char* part, std::string text, std::optional<HostError> error = {}) {
    ImportOutcome outcome;
    outcome.name = name;
    outcome.part = part;
    outcome.change = std::move(text);
    outcome.error = std::move(error);
    report_.outcomes.push_back(std::move(outcome));
  }

  // Runs `check`, then `apply` unless this is a dry run; records the change, failed when either
  // throws.
  bool Record(const std::string& name, const char* part, std::string text, const std::function<void()>& check,
              const std::function<void()>& apply) {
    std::optional<HostError> error;
    try {
      check();
      if (!dryRun_) apply();
    } catch (const HostError& refusal) {
      error = refusal;
    }
    const bool ok = !error;
    Add(name, part, std::move(text), std::move(error));
    return ok;
  }

  // A resource of the file that is here already: unchanged, unless it is on another server.
  bool Present(const RackItem& item, const Item& present) {
    const RackConfigured& wanted = *item.configured;
    const std::string server = present.Text(tags::PortName);
    if (!wanted.tcpip && present.Integer(tags::Static).value_or(0) != 0 && server != wanted.server) {
      return Record(item.name, "resource", "configure " + item.name + " on " + wanted.server,
                    [&] {
                      throw HostError(kExitRefused, "importing " + item.name,
                                      "it is configured on the server " + server + " here, not on " + wanted.server +
                                          "; remove it first to move it");
                    },
                    [] {});
    }
    ++report_.unchanged;
    return true;
  }

  // Enters the resource when the file configures it and the rack lacks it; false when it
  // could not be entered.
  bool Resource(const RackItem& item) {
    if (!item.configured) return true;
    const RackConfigured& wanted = *item.configured;
    if (const Item* present = Current(item.name)) return Present(item, *present);
    std::string text;
    ComPtr<HostBag> request = ResourceRequest(item, &text);
    const std::string what = "importing " + item.name;
    const bool added = Record(
        item.name, "resource", text,
        [&] {
          if (wanted.tcpip) {
            const std::string made = TcpipName(wanted.address);
            if (!SameName(made, item.name)) {
              throw HostError(kExitRefused, what,
                              "its host and " + std::string(wanted.address.port ? "port" : "device") + " make " +
                                  made + ", not this name");
            }
          }
          ComPtr<IvqSysEnumPropertyTag> used;
          int32_t third = 0;
          CheckEdit(expert_, expert_.createDelete()->ValidateNewItemRequest(request.get(), used.Put(), &third), what);
        },
        [&] {
          int32_t status = 0;
          ComPtr<IvqSysPropertyBag4> created;
          CheckEdit(expert_, expert_.createDelete()->CreateNewItem(request.get(), &status, created.Put()), what);
        });
    if (added) current_[zu::rules::ToUpperAscii(item.name)] = FreshItem(item.name, wanted.tcpip ? kinds::Tcpip : kinds::Serial);
    return added;
  }

  void Serial(const RackItem& item) {
    const PortSettings& wanted = *item.serial;
    const Item* present = Current(item.name);
    if (present != nullptr && present->Integer(tags::InterfaceKind).value_or(-1) == kinds::Serial &&
        SerialSettingsOf(*present) == wanted) {
      ++report_.unchanged;
      return;
    }
    const std::string what = "importing the serial settings of " + item.name;
    Record(item.name, "serial", "set the serial settings of " + item.name + ": " + SerialSettingsText(wanted),
           [&] {
             if (present == nullptr) throw HostError(kExitNoItem, what, "there is no item of that name here");
             if (present->Integer(tags::InterfaceKind).value_or(-1) != kinds::Serial) {
               throw HostError(kExitRefused, what, "it is a " + present->KindName() + " item here, not a serial port");
             }
             // Only the port can judge the settings, by taking them: a dry run has it try them
             // and then puts back what it had.
             if (dryRun_) {
               AsImportOf(what, [&] { TrySerialSettings(expert_, item.name, wanted, SerialSettingsOf(*present)); });
             }
           },
           [&] { AsImportOf(what, [&] { ApplySerialSettings(expert_, item.name, wanted); }); });
  }

  // Aliases last, each through SetAlias, which checks and applies in one call. An alias still
  // held by an item that the file gives another alias is tried again once that one moved.
  void Aliases(const std::vector<const RackItem*>& items) {
    std::vector<const RackItem*> pending = items;
    std::map<const RackItem*, HostError> refused;
    for (bool progress = true; progress && !pending.empty();) {
      progress = false;
      std::vector<const RackItem*> again;
      for (const RackItem* item : pending) {
        int32_t takenOver = 0;
        CzuBStr other;
        const HRESULT result = expert_.primary()->SetAlias(Widen(item->name).c_str(), Widen(*item->alias).c_str(), 0,
                                                          &takenOver, &other);
        if (result == VQ_E_ALREADY_IN_USE) {
          refused.insert_or_assign(item, HostError(kExitRefused, AliasWhat(*item), result,
                                                   "already used by " + Holder(*item->alias, item->name)));
          again.push_back(item);
          continue;
        }
        progress = true;
        refused.erase(item);
        std::optional<HostError> error;
        if (FAILED(result)) error = HostError(kExitRefused, AliasWhat(*item), result, EditDetail(expert_, result, {}));
        Add(item->name, "alias", AliasText(*item), std::move(error));
      }
      pending = std::move(again);
    }
    for (const RackItem* item : pending) Add(item->name, "alias", AliasText(*item), refused.at(item));
  }

  // The dry run's aliases: the text rule, and whether the alias would still belong to another item
  // once every alias of the file is in place.
  void PlanAliases(const std::vector<const RackItem*>& items) {
    std::map<std::string, std::string> holders;  // alias (upper) -> resource, after the import
    std::map<std::string, const RackItem*> moving;
    for (const RackItem* item : items) moving[zu::rules::ToUpperAscii(item->name)] = item;
    for (const auto& [key, present] : current_) {
      if (moving.count(key) != 0) continue;
      const std::string alias = present.Text(tags::Alias);
      if (!alias.empty()) holders[zu::rules::ToUpperAscii(alias)] = present.Name();
    }
    for (const RackItem* item : items) {
      std::optional<HostError> error;
      const std::string& alias = *item->alias;
      if (!ValidAliasText(alias)) {
        error = HostError(kExitRefused, AliasWhat(*item), VQ_E_INVALID_ALIAS, ResultMeaning(VQ_E_INVALID_ALIAS));
      } else if (!alias.empty()) {
        const auto held = holders.find(zu::rules::ToUpperAscii(alias));
        if (held != holders.end() && !SameName(held->second, item->name)) {
          error = HostError(kExitRefused, AliasWhat(*item), VQ_E_ALREADY_IN_USE, "already used by " + held->second);
        } else {
          holders[zu::rules::ToUpperAscii(alias)] = item->name;
        }
      }
      Add(item->name, "alias", AliasText(*item), std::move(error));
    }
  }

  std::string Holder(const std::string& alias, const std::string& except) const {
    try {
      for (const Item& candidate : AllItems(expert_)) {
        if (SameName(candidate.Text(tags::Alias), alias) && !SameName(candidate.Name(), except)) {
          return candidate.Name();
        }
      }
    } catch (const HostError&) {
      // Only for the message.
    }
    return "another resource";
  }

  Expert& expert_;
  const bool dryRun_;
  std::map<std::string, Item> current_;  // by upper-case name
  ImportReport report_;
};

}  // namespace

ImportReport ImportRack(Expert& expert, const json& document, const std::string& source, bool dryRun) {
  const std::vector<RackItem> items = ReadRackItems(document, source);
  const std::string ours = InternalName(expert);
  if (document.contains("expert") && document["expert"].is_string() &&
      !SameName(document["expert"].get<std::string>(), ours)) {
    throw HostError(kExitFile, source + " is the rack of the expert " + document["expert"].get<std::string>(),
                    "this plug-in's expert is " + ours);
  }
  RackImport import(expert, dryRun);
  import.Run(items);
  return import.Take(source);
}

}  // namespace visasys
