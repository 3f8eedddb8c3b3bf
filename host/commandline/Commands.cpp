/*
 * Runs item operations on the expert and prints what they return, as JSON through Emit or as text
 * for a reader. Every command makes its library call before it writes to the output, so an
 * operation that throws leaves no half-printed result. Names and aliases in the text lines go
 * through Visible, while the JSON gets them from the library's converters. The `alias` command
 * first looks for swapped arguments, the one place here where a HostError is caught.
 */
#include "host/commandline/Commands.h"

#include <iostream>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/client/Errors.h"
#include "host/client/ExpertItems.h"
#include "host/client/ItemEdits.h"
#include "host/client/PropertyTags.h"
#include "host/client/ResultJson.h"
#include "host/client/Text.h"
#include "host/client/ValueText.h"

namespace visasys {

namespace {

using json = nlohmann::ordered_json;

// The properties of an item as `show` prints them: those whose meaning is known, then the
// others with their numbers.
void PrintProperties(std::ostream& out, const Item& item) {
  // Collected in two lists first, so the tags of unknown meaning come last wherever they stand in
  // the item.
  std::vector<std::vector<std::string>> known, unknown;
  for (const Property& property : item.properties) {
    if (TagMeaningKnown(property.tag)) {
      known.push_back({"  " + DisplayTagName(property.tag), TypeName(property.type), ValueText(property)});
    } else {
      unknown.push_back({"  " + DisplayTagName(property.tag) + " (" + HexTag(property.tag) + ")",
                         TypeName(property.type), ValueText(property)});
    }
  }
  PrintTable(out, known);
  if (unknown.empty()) return;
  out << "  tags of unknown meaning:\n";
  PrintTable(out, unknown);
}

// Shared by both add commands. The name and alias printed are those of the item in the result, not
// the arguments of the command.
void PrintAdded(Context& context, const AddResult& added) {
  if (context.json) {
    Emit(context, ItemSummaryJson(added.item));
    return;
  }
  *context.out << "added " << Visible(added.item.Name());
  if (!added.item.Text(tags::Alias).empty()) *context.out << " (alias " << Visible(added.item.Text(tags::Alias)) << ")";
  *context.out << '\n';
}

}  // namespace

// dump builds the whole text before anything is written. It throws nlohmann's type_error for a
// string that is not valid UTF-8.
void Emit(Context& context, const json& document) { *context.out << document.dump(2) << '\n'; }

void ListItems(Context& context) {
  const std::vector<Item> items = AllItems(*context.expert);
  if (context.json) {
    Emit(context, ItemListJson(items));
    return;
  }
  std::vector<std::vector<std::string>> rows{
      {"NAME", "ALIAS", "KIND", "PRESENT", "MANUFACTURER", "MODEL", "SERIAL"}};
  for (const Item& item : items) {
    // The cells are taken from the same summary that the JSON list uses, so both outputs agree.
    // `row` is const, so each key read below must exist, and its value must be a string to convert
    // to a cell.
    const json row = ItemSummaryJson(item);
    rows.push_back({row["name"], row["alias"], row["kind"], item.Present() ? "yes" : "no",
                    row["manufacturer"], row["model"], row["serialNumber"]});
  }
  PrintTable(*context.out, rows);
  *context.out << items.size() << (items.size() == 1 ? " item\n" : " items\n");
}

void ShowItem(Context& context, const std::string& name) {
  const ShownItem shown = visasys::ShowItem(*context.expert, name);
  if (context.json) {
    Emit(context, ItemJson(shown.item, shown.name));
    return;
  }
  *context.out << Visible(shown.name) << '\n';
  PrintProperties(*context.out, shown.item);
}

namespace {

// `alias ALIAS NAME` for `alias NAME ALIAS`: the alias given is an item's own resource name,
// which no alias can be. Refused before anything changes, with the command meant.
void RefuseSwappedAlias(Context& context, const std::string& name, const std::string& alias) {
  // Only text with a colon is looked up, which spares ordinary aliases a question to the expert.
  if (alias.find(':') == std::string::npos) return;
  std::string resource;
  try {
    resource = ResourceNameOf(*context.expert, alias);
  } catch (const HostError&) {
    return;  // no item: the expert's refusal of the alias says the rest
  }
  // Only an answer equal to the text given shows that it is a resource name. If the lookup leads
  // to an item of another name, the arguments are not taken for swapped.
  if (!SameName(resource, alias)) return;
  // For `alias dmm GPIB0::5::INSTR`, `name` is dmm and `alias` is the resource name, so the hint
  // reads `visasys alias GPIB0::5::INSTR dmm`.
  throw HostError(kExitUsage, "alias: '" + alias + "' is a resource name, not an alias",
                  "did you mean: visasys alias " + alias + " " + name);
}

}  // namespace

void SetAlias(Context& context, const std::string& name, const std::string& alias, bool takeOver,
              bool remove) {
  // Has to come before SetAlias, which makes the change. A removal gives no new alias, so there is
  // nothing to check.
  if (!remove) RefuseSwappedAlias(context, name, alias);
  const AliasResult result = visasys::SetAlias(*context.expert, name, alias, takeOver, remove);
  if (context.json) {
    Emit(context, AliasJson(result));
    return;
  }
  if (result.removed) {
    *context.out << Visible(result.resource) << ": alias removed\n";
    return;
  }
  *context.out << Visible(result.resource) << ": alias " << Visible(result.alias);
  // The previous holder is mentioned only if the alias was taken over and the result names that
  // holder. It may have been left with another alias or with none.
  if (result.takenOver && !result.previous.empty()) {
    *context.out << " (taken from " << Visible(result.previous) << ", which now has "
                 << (result.previousAlias.empty() ? std::string("no alias")
                                                  : "the alias " + Visible(result.previousAlias))
                 << ")";
  }
  *context.out << '\n';
}

void AddTcpip(Context& context, const TcpipTarget& target, const std::string& alias) {
  PrintAdded(context, visasys::AddTcpip(*context.expert, target, alias));
}

void AddSerialEnet(Context& context, const std::string& resource, const std::string& server,
                   const std::string& alias) {
  PrintAdded(context, visasys::AddSerialEnet(*context.expert, resource, server, alias));
}

void RemoveItem(Context& context, const std::string& name, bool checkOnly) {
  const RemoveResult result = visasys::RemoveItem(*context.expert, name, checkOnly);
  if (context.json) {
    Emit(context, RemoveJson(result));
  } else if (checkOnly) {
    *context.out << Visible(result.resource) << " can be removed\n";
  } else {
    *context.out << "removed " << Visible(result.resource) << '\n';
  }
}

void SerialSettings(Context& context, const std::string& name, const SerialRequest& request) {
  // The settings printed are those in the result, so a request that names only some of them still
  // shows the full line.
  const SerialResult result = ChangeSerialSettings(*context.expert, name, request);
  if (context.json) {
    Emit(context, SerialJson(result));
    return;
  }
  *context.out << Visible(result.resource) << ": " << SerialSettingsText(result.settings) << '\n';
}

void RenameTcpip(Context& context, const std::string& name, const std::string& host,
                 std::optional<uint32_t> port, std::optional<std::string> device, bool noCheck) {
  const RenameResult result =
      visasys::RenameTcpip(*context.expert, name, host, port, device, noCheck, [](const std::string& warning) {
        // Warnings go to standard error, so with JSON the output remains a single document.
        std::cerr << "visasys: warning: " << Visible(warning) << std::endl;
      });
  if (context.json) {
    Emit(context, RenameJson(result));
  } else {
    *context.out << "renamed " << Visible(result.resource) << " to " << Visible(result.newName) << '\n';
  }
}

}  // namespace visasys
