#include "host/client/ConfigDiff.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <set>
#include <sstream>

#include "rules/CaseRules.h"
#include "rules/IniSyntax.h"
#include "rules/SerialWords.h"

namespace visasys {

namespace {

namespace rules = zu::rules;

using Keys = std::map<std::string, std::string>;  // one section, split values joined

// Sections by upper-case name. Lines starting with '#' are skipped as comments too, as this
// reader always has: a hand-edited file may carry them, and they are no key of the library.
std::map<std::string, Keys> ReadSections(const std::string& text) {
  std::map<std::string, Keys> sections;
  Keys* current = nullptr;
  std::string run;  // the key whose pieces are being joined
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    const rules::IniLine parsed = rules::ParseIniLine(line);
    if (parsed.kind == rules::IniLineKind::kSection || parsed.kind == rules::IniLineKind::kUnclosedSection) {
      current = parsed.kind == rules::IniLineKind::kSection
                    ? &sections[rules::ToUpperAscii(std::string(parsed.name))]
                    : nullptr;
      run.clear();
      continue;
    }
    if (parsed.kind != rules::IniLineKind::kKey || current == nullptr || parsed.name.substr(0, 1) == "#") continue;
    const std::string key(parsed.name);
    const std::string value(rules::UnquoteIniValue(parsed.value));
    const rules::KeyPiece piece = rules::KeyPieceOf(key);
    if (piece.number == 1) {
      run = std::string(piece.base);
      (*current)[run] = value;
    } else if (piece.number > 1 && !run.empty()) {
      (*current)[run] += value;
    } else {
      run.clear();
      (*current)[key] = value;
    }
  }
  return sections;
}

// A count key's value; 0 when missing or no number.
long Count(const Keys& keys, const char* name) {
  const auto found = keys.find(name);
  if (found == keys.end() || found->second.empty() || found->second.size() > 9 ||
      found->second.find_first_not_of("0123456789") != std::string::npos) {
    return 0;
  }
  return std::stol(found->second);
}

// "Name12" -> ("Name", 12); false for a key without a trailing number.
bool SplitNumbered(const std::string& key, std::string* field, long* index) {
  size_t digits = key.size();
  while (digits > 0 && std::isdigit(static_cast<unsigned char>(key[digits - 1]))) --digits;
  if (digits == 0 || digits == key.size() || key.size() - digits > 9) return false;
  *field = key.substr(0, digits);
  *index = std::stol(key.substr(digits));
  return true;
}

// 'alias','resource'
bool SplitAlias(const std::string& text, std::string* alias, std::string* resource) {
  if (text.size() < 7 || text.front() != '\'' || text.back() != '\'') return false;
  const size_t middle = text.find("','");
  if (middle == std::string::npos || middle < 2 || middle + 4 >= text.size()) return false;
  *alias = text.substr(1, middle - 1);
  *resource = text.substr(middle + 3, text.size() - middle - 4);
  return !alias->empty() && !resource->empty();
}

const char* const kResourceSections[] = {"TCPIP-RSRCS", "ASRL-RSRC-ALIAS", "ASRL-ENET-RSRCS"};

// ---- words for the serial keys, as `serial` prints them ----

// The word of a coded value, or the value itself when it is no code of the table.
std::string WordFor(rules::CodeWords words, const std::string& value) {
  const char* word = rules::WordOfCodeText(words, value);
  return word != nullptr ? word : value;
}

// The text of one serial key's value, as `serial` prints it.
std::string SerialText(const std::string& field, const std::string& value) {
  if (value.empty()) return "no " + field;
  if (field == "BaudRate") return value + " baud";
  if (field == "DataBits") return value + " data bits";
  if (field == "Parity") return "parity " + WordFor(rules::ParityWords(), value);
  if (field == "StopBits") {
    const std::string bits = WordFor(rules::StopBitsWords(), value);
    return bits + (bits == "1" ? " stop bit" : " stop bits");
  }
  if (field == "FlowCtrl") return "flow control " + WordFor(rules::FlowControlWords(), value);
  return {};
}

const char* const kSerialFields[] = {"BaudRate", "DataBits", "Parity", "StopBits", "FlowCtrl"};

bool IsSerialField(const std::string& field) {
  return std::any_of(std::begin(kSerialFields), std::end(kSerialFields),
                     [&](const char* serial) { return field == serial; });
}

std::string Value(const std::map<std::string, std::string>& fields, const std::string& field) {
  const auto found = fields.find(field);
  return found == fields.end() ? std::string() : found->second;
}

std::string Join(const std::vector<std::string>& parts) {
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : ", ") + part;
  return text;
}

// What differs in the keys of an entry that both versions have.
void DiffFields(const ConfiguredResource& before, const ConfiguredResource& after, std::vector<std::string>* details) {
  std::vector<std::string> now, was;
  for (const char* field : kSerialFields) {
    const std::string old = Value(before.fields, field), current = Value(after.fields, field);
    if (old == current) continue;
    now.push_back(SerialText(field, current));
    was.push_back(SerialText(field, old));
  }
  if (!now.empty()) details->push_back("serial " + Join(now) + " (was " + Join(was) + ")");
  std::set<std::string> others;
  for (const auto* fields : {&before.fields, &after.fields}) {
    for (const auto& [field, value] : *fields) {
      if (!IsSerialField(field)) others.insert(field);
    }
  }
  for (const std::string& field : others) {
    const std::string old = Value(before.fields, field), current = Value(after.fields, field);
    if (old == current) continue;
    const std::string label = field == "SystemName" ? "system name" : field;
    details->push_back(label + " " + (current.empty() ? "none" : current) + " (was " + (old.empty() ? "none" : old) +
                       ")");
  }
  if (before.section != after.section) details->push_back("moved from " + before.section + " to " + after.section);
}

using AliasSets = std::map<std::string, std::vector<std::string>>;  // resource key -> aliases, file order

AliasSets AliasesByResource(const ConfigView& view) {
  AliasSets sets;
  for (const auto& [alias, resource] : view.aliases) sets[rules::ToUpperAscii(resource)].push_back(alias);
  return sets;
}

// alias key -> resource key
std::map<std::string, std::string> Holders(const ConfigView& view) {
  std::map<std::string, std::string> holders;
  for (const auto& [alias, resource] : view.aliases) holders[rules::ToUpperAscii(alias)] = rules::ToUpperAscii(resource);
  return holders;
}

bool Holds(const std::vector<std::string>& aliases, const std::string& alias) {
  return std::any_of(aliases.begin(), aliases.end(), [&](const std::string& a) { return rules::ToUpperAscii(a) == rules::ToUpperAscii(alias); });
}

}  // namespace

ConfigView ReadConfigView(const std::string& text) {
  const std::map<std::string, Keys> sections = ReadSections(text);
  ConfigView view;
  if (const auto aliases = sections.find("ALIASES"); aliases != sections.end()) {
    const long count = Count(aliases->second, "NumAliases");
    std::map<long, std::pair<std::string, std::string>> ordered;
    for (const auto& [key, value] : aliases->second) {
      std::string field, alias, resource;
      long index = 0;
      if (!SplitNumbered(key, &field, &index) || field != "Alias" || index >= count) continue;
      if (SplitAlias(value, &alias, &resource)) ordered[index] = {alias, resource};
    }
    for (auto& [index, pair] : ordered) view.aliases.push_back(std::move(pair));
  }
  for (const char* sectionName : kResourceSections) {
    const auto section = sections.find(sectionName);
    if (section == sections.end()) continue;
    const long count = Count(section->second, "NumOfResources");
    std::map<long, ConfiguredResource> entries;
    for (const auto& [key, value] : section->second) {
      std::string field;
      long index = 0;
      if (!SplitNumbered(key, &field, &index) || index >= count) continue;
      ConfiguredResource& entry = entries[index];
      if (field == "Name") {
        entry.name = value;
      } else {
        entry.fields[field] = value;
      }
    }
    for (auto& [index, entry] : entries) {
      if (entry.name.empty()) continue;
      entry.section = sectionName;
      view.resources.emplace(rules::ToUpperAscii(entry.name), std::move(entry));
    }
  }
  return view;
}

std::vector<ConfigChange> DiffConfig(const ConfigView& before, const ConfigView& after) {
  const AliasSets aliasesBefore = AliasesByResource(before), aliasesAfter = AliasesByResource(after);
  const auto holdersBefore = Holders(before), holdersAfter = Holders(after);
  std::map<std::string, std::string> names;  // every resource key either version mentions
  for (const ConfigView* view : {&before, &after}) {
    for (const auto& [key, entry] : view->resources) names[key] = entry.name;
    for (const auto& [alias, resource] : view->aliases) names.emplace(rules::ToUpperAscii(resource), resource);
  }
  // The newer spelling of a name wins.
  for (const auto& [key, entry] : after.resources) names[key] = entry.name;
  std::vector<ConfigChange> changes;
  for (const auto& [key, name] : names) {
    const auto old = before.resources.find(key), now = after.resources.find(key);
    const bool wasThere = old != before.resources.end(), isThere = now != after.resources.end();
    ConfigChange change;
    change.name = name;
    change.kind = wasThere == isThere ? 3 : (isThere ? 1 : 2);
    if (change.kind == 1) change.details.push_back("new entry");
    if (change.kind == 2) change.details.push_back("entry removed");
    if (wasThere && isThere) DiffFields(old->second, now->second, &change.details);

    static const std::vector<std::string> kNone;
    const auto foundOld = aliasesBefore.find(key), foundNew = aliasesAfter.find(key);
    const std::vector<std::string>& had = foundOld == aliasesBefore.end() ? kNone : foundOld->second;
    const std::vector<std::string>& has = foundNew == aliasesAfter.end() ? kNone : foundNew->second;
    std::vector<std::string> gained, lost;
    for (const std::string& alias : has) {
      if (!Holds(had, alias)) gained.push_back(alias);
    }
    for (const std::string& alias : had) {
      if (!Holds(has, alias)) lost.push_back(alias);
    }
    const bool replaced = gained.size() == 1 && lost.size() == 1;
    for (const std::string& alias : gained) {
      const auto holder = holdersBefore.find(rules::ToUpperAscii(alias));
      std::string detail = "alias " + alias;
      if (holder != holdersBefore.end() && holder->second != key) detail += ", taken from " + names[holder->second];
      if (replaced) detail += " (was " + lost.front() + ")";
      change.details.push_back(detail);
    }
    for (const std::string& alias : lost) {
      // An alias that went to another resource is told there, once.
      const auto holder = holdersAfter.find(rules::ToUpperAscii(alias));
      if (!replaced && (holder == holdersAfter.end() || holder->second == key)) {
        change.details.push_back("alias " + alias + " removed");
      }
    }
    if (change.kind == 3 && change.details.empty()) continue;
    changes.push_back(std::move(change));
  }
  // Removed, added, changed; std::stable_sort keeps each group in name order.
  const auto rank = [](int kind) { return kind == 2 ? 0 : (kind == 1 ? 1 : 2); };
  std::stable_sort(changes.begin(), changes.end(),
                   [&](const ConfigChange& a, const ConfigChange& b) { return rank(a.kind) < rank(b.kind); });
  return changes;
}

}  // namespace visasys
