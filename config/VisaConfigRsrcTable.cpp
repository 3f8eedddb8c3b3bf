// The configured resources: the resource sections and ALIASES read into one table, the
// table written back, single additions, and the alias list.
#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "config/RsrcNameGrammar.h"
#include "config/ini/internal/ProfileModel.h"
#include "config/ini/internal/ProfileText.h"
#include "config/internal/StoreFields.h"
#include "config/internal/VisaConfigStoreImpl.h"
#include "rules/AliasRules.h"

namespace visacfg {
namespace {

constexpr char kAliases[] = "ALIASES";
constexpr char kNumAliases[] = "NumAliases";
constexpr char kNumOfResources[] = "NumOfResources";

enum class Extras { kNone, kSerialWithSystemName, kSerial, kAddress };

struct RsrcSection {
  int rsrcClass;
  const char* name;
  uint32_t defaultStatic;
  Extras extras;
};

// File order of the resource sections.
constexpr RsrcSection kRsrcSections[] = {
    {RSRC_CLASS_VXI_INSTR, "VXI-RSRC-ALIAS", 0, Extras::kNone},
    {RSRC_CLASS_GPIB_INSTR, "GPIB-RSRC-ALIAS", 0, Extras::kNone},
    {RSRC_CLASS_ASRL_INSTR, "ASRL-RSRC-ALIAS", 0, Extras::kSerialWithSystemName},
    {RSRC_CLASS_GPIB_VXI_INSTR, "GPIB-VXI-RSRC-ALIAS", 0, Extras::kAddress},
    {RSRC_CLASS_TCPIP, "TCPIP-RSRCS", 1, Extras::kNone},
    {RSRC_CLASS_ASRL_ENET_INSTR, "ASRL-ENET-RSRCS", 0, Extras::kSerial},
};
constexpr size_t kTcpipSection = 4;
constexpr size_t kGpibVxiSection = 3;

// The numbered keys of one entry of the section.
std::vector<const char*> EntryKeyBases(const RsrcSection& section) {
  std::vector<const char*> bases = {"Name", "Enabled", "Static"};
  switch (section.extras) {
    case Extras::kSerialWithSystemName:
      bases.push_back("SystemName");
      [[fallthrough]];
    case Extras::kSerial:
      bases.insert(bases.end(), {"BaudRate", "DataBits", "Parity", "StopBits", "FlowCtrl"});
      break;
    case Extras::kAddress:
      bases.push_back("Address");
      break;
    case Extras::kNone:
      break;
  }
  return bases;
}

// The index of a key named base + decimal index as IndexedKey writes it (no leading zero, at
// most ten digits, within 32 bits); false for any other name.
bool KeyIndex(std::string_view name, std::string_view base, uint32_t* index) {
  if (name.size() <= base.size() || name.compare(0, base.size(), base) != 0) return false;
  const std::string_view digits = name.substr(base.size());
  if (digits.size() > 10 || (digits.size() > 1 && digits[0] == '0')) return false;
  uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  if (value > std::numeric_limits<uint32_t>::max()) return false;
  *index = static_cast<uint32_t>(value);
  return true;
}

// The index a new entry of the section takes, and so the count before the count is raised
// by one: the count the file gives. Indexes below it that have no entry stay free, and the
// keys of every entry keep their numbers, whatever the count: other programs and the VISA
// library read them by those numbers. Only at 4294967295 would the new count wrap to 0 and
// hide every entry: the entries the count covers are then renumbered 0, 1, ... in their
// order first, the count set to how many there are, and that is the index. Keys numbered at
// or past the old count stay as they were (read by nobody, before and after); keys of an
// index below it whose entry has no `prefix` key are dropped, as they would otherwise join
// a renumbered entry.
uint32_t NextIndex(ProfileDocument* doc, const char* sectionName, const char* countKey,
                   const char* prefix, const std::vector<const char*>& bases) {
  uint32_t count = 0;
  ReadUnsigned(doc, sectionName, countKey, &count);
  const size_t s = doc->FindSection(sectionName);
  if (s == profile::kNotFound) return 0;
  profile::ProfileSection& section = doc->sections[s];
  if (count < std::numeric_limits<uint32_t>::max()) return count;

  const std::vector<uint32_t> present = PresentIndexes(doc, sectionName, countKey, prefix);
  // Built aside and swapped in, so that running out of memory leaves the section as it was.
  profile::ProfileSection renumbered;
  renumbered.keys.reserve(section.keys.size());
  for (const profile::ProfileKey& key : section.keys) {
    profile::ProfileKey copy = key;
    for (const char* base : bases) {
      uint32_t n = 0;
      if (!KeyIndex(key.name, base, &n) || n >= count) continue;
      const auto found = std::lower_bound(present.begin(), present.end(), n);
      if (found == present.end() || *found != n) {
        copy.name.clear();  // an orphan: dropped
      } else {
        copy.name = IndexedKey(base, static_cast<uint32_t>(found - present.begin()));
      }
      break;
    }
    if (!copy.name.empty()) renumbered.keys.push_back(std::move(copy));
  }
  doc->RebuildKeyIndex(renumbered);
  section.keys.swap(renumbered.keys);
  section.keyIndex.swap(renumbered.keyIndex);

  const auto next = static_cast<uint32_t>(present.size());
  WriteUnsigned(doc, sectionName, countKey, next);
  return next;
}

const RsrcSection* SectionForName(const char* name) {
  int rsrcClass = ClassifyRsrcName(name);
  for (const RsrcSection& section : kRsrcSections) {
    if (section.rsrcClass == rsrcClass) return &section;
  }
  return nullptr;
}

// 'alias','resource name': both fields non-empty, no apostrophe inside, each short enough
// for a record's field; the closing apostrophe and anything after it are not required.
bool SplitAliasRecord(std::string_view text, std::string_view* alias, std::string_view* name) {
  if (text.size() < 2 || text[0] != '\'') return false;
  const size_t aliasEnd = text.find('\'', 1);
  if (aliasEnd == std::string_view::npos || aliasEnd == 1) return false;
  if (text.compare(aliasEnd, 3, "','") != 0) return false;
  const size_t nameBegin = aliasEnd + 3;
  size_t nameEnd = text.find('\'', nameBegin);
  if (nameEnd == std::string_view::npos) nameEnd = text.size();
  if (nameEnd == nameBegin) return false;
  *alias = text.substr(1, aliasEnd - 1);
  *name = text.substr(nameBegin, nameEnd - nameBegin);
  return alias->size() < VISACFG_TEXT_SIZE && name->size() < VISACFG_TEXT_SIZE;
}

// A stored value as ReadText gives it: false when blank; escapes undone, cut at a \x00.
bool UnescapedValue(const std::string& stored, std::string* out) {
  if (profile::Trim(stored).empty()) return false;
  // Most values have no escape: copied into the buffer the caller reuses.
  if (stored.find('\\') == std::string::npos) {
    out->assign(stored);
  } else {
    *out = profile::UnescapeText(stored);
  }
  const size_t end = out->find('\0');
  if (end != std::string::npos) out->resize(end);
  return true;
}

// The usable alias records of ALIASES, in file order, for the given handler.
template <typename Handler>
void ForEachAliasRecord(ProfileDocument* doc, Handler&& handler) {
  const std::vector<PresentKey> present = PresentKeys(doc, kAliases, kNumAliases, "Alias");
  if (present.empty()) return;
  // Each key is read where PresentKeys found it, not looked up anew through the getters.
  const profile::ProfileSection& section = doc->sections[doc->FindSection(kAliases)];
  std::string text;
  std::string_view alias;
  std::string_view name;
  for (const PresentKey& key : present) {
    if (UnescapedValue(section.keys[key.position].value, &text) &&
        SplitAliasRecord(text, &alias, &name)) {
      handler(alias, name, present.size());
    }
  }
}

std::vector<VisaConfigAliasRecord> ReadAliasRecords(ProfileDocument* doc) {
  std::vector<VisaConfigAliasRecord> records;
  ForEachAliasRecord(doc, [&records](std::string_view alias, std::string_view name, size_t most) {
    // Records are large: growing the vector step by step would copy them again and again.
    if (records.empty()) records.reserve(most);
    VisaConfigAliasRecord& record = records.emplace_back();
    std::memset(&record, 0, sizeof record);
    CopyField(alias, record.alias);
    CopyField(name, record.rsrcName);
  });
  return records;
}

// The alias records as the table read needs them: their texts back to back in one buffer,
// so that a file of 100,000 aliases costs its text and not 100,000 records of half a
// kilobyte each.
class AliasTexts {
 public:
  explicit AliasTexts(ProfileDocument* doc) {
    ForEachAliasRecord(doc, [this](std::string_view alias, std::string_view name, size_t most) {
      if (records_.empty()) records_.reserve(most);
      records_.push_back(Record{text_.size(), alias.size(), name.size(), false});
      text_.append(alias).append(name);
    });
  }

  size_t size() const { return records_.size(); }
  std::string_view Alias(size_t i) const {
    return std::string_view(text_).substr(records_[i].at, records_[i].aliasSize);
  }
  std::string_view Name(size_t i) const {
    return std::string_view(text_).substr(records_[i].at + records_[i].aliasSize,
                                          records_[i].nameSize);
  }
  bool Used(size_t i) const { return records_[i].used; }

  // Gives each entry the alias of the first record of its exact name, and marks those
  // records used. Walks the records once against an index of the entries, which are
  // usually far fewer than the aliases.
  void GiveTo(std::vector<VisaConfigRsrcEntry>& entries) {
    std::unordered_map<std::string_view, size_t> firstByName;
    std::vector<size_t> nextOfName(entries.size(), kNone);
    firstByName.reserve(entries.size());
    for (size_t e = entries.size(); e-- > 0;) {
      auto [at, added] = firstByName.emplace(entries[e].name, e);
      if (!added) {
        nextOfName[e] = at->second;
        at->second = e;
      }
    }
    for (size_t r = 0; r < records_.size() && !firstByName.empty(); ++r) {
      const auto found = firstByName.find(Name(r));
      if (found == firstByName.end()) continue;
      for (size_t e = found->second; e != kNone; e = nextOfName[e]) {
        CopyField(Alias(r), entries[e].alias);
      }
      records_[r].used = true;
      firstByName.erase(found);  // later records of the name are not the first
    }
  }

 private:
  static constexpr size_t kNone = static_cast<size_t>(-1);
  struct Record {
    size_t at;  // the alias, then the name
    size_t aliasSize;
    size_t nameSize;
    bool used;
  };
  std::string text_;
  std::vector<Record> records_;
};

// Entries of one section (its present indexes), without their aliases. Entries without a
// name, or with one too long to hold, are skipped.
void ReadSection(ProfileDocument* doc, const RsrcSection& section,
                 const std::vector<uint32_t>& present,
                 std::vector<VisaConfigRsrcEntry>* entries) {
  std::string text;
  for (uint32_t n : present) {
    if (!ReadText(doc, section.name, IndexedKey("Name", n), &text)) continue;
    VisaConfigRsrcEntry entry;
    std::memset(&entry, 0, sizeof entry);
    if (!CopyField(text, entry.name)) continue;
    ReadUnsigned(doc, section.name, IndexedKey("Enabled", n), &entry.enabled);
    entry.isStatic = section.defaultStatic;
    ReadUnsigned(doc, section.name, IndexedKey("Static", n), &entry.isStatic);
    switch (section.extras) {
      case Extras::kSerialWithSystemName:
        if (ReadText(doc, section.name, IndexedKey("SystemName", n), &text)) {
          CopyField(text, entry.serial.systemName);
        }
        [[fallthrough]];
      case Extras::kSerial:
        ReadUnsigned(doc, section.name, IndexedKey("BaudRate", n), &entry.serial.baudRate);
        ReadUnsigned(doc, section.name, IndexedKey("DataBits", n), &entry.serial.dataBits);
        ReadUnsigned(doc, section.name, IndexedKey("Parity", n), &entry.serial.parity);
        ReadUnsigned(doc, section.name, IndexedKey("StopBits", n), &entry.serial.stopBits);
        ReadUnsigned(doc, section.name, IndexedKey("FlowCtrl", n), &entry.serial.flowCtrl);
        break;
      case Extras::kAddress:
        ReadUnsigned(doc, section.name, IndexedKey("Address", n), &entry.extra);
        break;
      case Extras::kNone:
        break;
    }
    entries->push_back(entry);
  }
}

// Room for `keys` keys in the section, which exists: a table written back whole grows it by
// one key at a time, regrowing its vector and its index again and again.
void ReserveKeys(ProfileDocument* doc, const char* name, size_t keys) {
  profile::ProfileSection& section = doc->sections[doc->FindSection(name)];
  section.keys.reserve(keys);
  section.keyIndex.reserve(keys);
}

int32_t HandOutTable(VisaConfigStore& store, std::vector<VisaConfigRsrcEntry>&& entries,
                     VisaConfigRsrcTable* out) {
  uint32_t count = static_cast<uint32_t>(entries.size());
  VisaConfigRsrcEntry* data = store.HandOutTable(std::move(entries));
  *out = VisaConfigRsrcTable{count, data};
  return count == 0 ? VISACFG_E_EMPTY_TABLE : VISACFG_OK;
}

// Appends one entry under index n of its section.
void WriteEntry(ProfileDocument* doc, const RsrcSection& section, uint32_t n,
                const VisaConfigRsrcEntry& entry, std::string_view name) {
  WriteText(doc, section.name, IndexedKey("Name", n), name);
  WriteUnsigned(doc, section.name, IndexedKey("Enabled", n), entry.enabled);
  WriteUnsigned(doc, section.name, IndexedKey("Static", n), entry.isStatic);
  switch (section.extras) {
    case Extras::kSerialWithSystemName: {
      std::string_view systemName;
      FieldText(entry.serial.systemName, &systemName);  // checked by the caller
      WriteText(doc, section.name, IndexedKey("SystemName", n), systemName);
    }
      [[fallthrough]];
    case Extras::kSerial:
      WriteUnsigned(doc, section.name, IndexedKey("BaudRate", n), entry.serial.baudRate);
      WriteUnsigned(doc, section.name, IndexedKey("DataBits", n), entry.serial.dataBits);
      WriteUnsigned(doc, section.name, IndexedKey("Parity", n), entry.serial.parity);
      WriteUnsigned(doc, section.name, IndexedKey("StopBits", n), entry.serial.stopBits);
      WriteUnsigned(doc, section.name, IndexedKey("FlowCtrl", n), entry.serial.flowCtrl);
      break;
    case Extras::kAddress:
      WriteUnsigned(doc, section.name, IndexedKey("Address", n), entry.extra);
      break;
    case Extras::kNone:
      break;
  }
}

std::string AliasRecordText(std::string_view alias, std::string_view name) {
  std::string text;
  text.reserve(alias.size() + name.size() + 5);
  text += '\'';
  text += alias;
  text += "','";
  text += name;
  text += '\'';
  return text;
}

// Checks an entry handed in; false when any text is unterminated or its alias record
// could not be read back.
bool EntryUsable(const VisaConfigRsrcEntry& entry, std::string_view* name,
                 std::string_view* alias) {
  std::string_view systemName;
  if (!FieldText(entry.name, name) || !FieldText(entry.alias, alias) ||
      !FieldText(entry.serial.systemName, &systemName)) {
    return false;
  }
  return alias->empty() || zu::text::IsQuotableAliasRecord(*alias, *name);
}

}  // namespace

int32_t GetRsrcTable(VisaConfigStore& store, VisaConfigRsrcTable* out) {
  ProfileDocument* doc = store.doc.get();
  AliasTexts aliases(doc);
  constexpr size_t kSections = sizeof kRsrcSections / sizeof kRsrcSections[0];
  std::vector<uint32_t> present[kSections];
  size_t most = aliases.size();
  for (size_t s = 0; s < kSections; ++s) {
    present[s] = PresentIndexes(doc, kRsrcSections[s].name, kNumOfResources, "Name");
    most += present[s].size();
  }
  // Entries are large (about a kilobyte): room for all of them at once, never a regrowth.
  std::vector<VisaConfigRsrcEntry> entries = store.TableStorage(most);
  for (size_t s = 0; s < kSections; ++s) {
    ReadSection(doc, kRsrcSections[s], present[s], &entries);
  }
  // Before the alias-only entries are added: the entries' names do not move meanwhile.
  aliases.GiveTo(entries);
  for (size_t i = 0; i < aliases.size(); ++i) {
    if (aliases.Used(i)) continue;
    // Made in its place: an entry is about a kilobyte, and these may be most of the table.
    VisaConfigRsrcEntry& entry = entries.emplace_back();
    std::memset(&entry, 0, sizeof entry);
    CopyField(aliases.Name(i), entry.name);
    CopyField(aliases.Alias(i), entry.alias);
    entry.enabled = 1;
    entry.aliasOnly = 1;
  }
  return HandOutTable(store, std::move(entries), out);
}

int32_t GetGpibVxiTable(VisaConfigStore& store, VisaConfigRsrcTable* out) {
  ProfileDocument* doc = store.doc.get();
  AliasTexts aliases(doc);
  const RsrcSection& section = kRsrcSections[kGpibVxiSection];
  const std::vector<uint32_t> present =
      PresentIndexes(doc, section.name, kNumOfResources, "Name");
  std::vector<VisaConfigRsrcEntry> entries = store.TableStorage(present.size());
  ReadSection(doc, section, present, &entries);
  aliases.GiveTo(entries);
  return HandOutTable(store, std::move(entries), out);
}

int32_t SetRsrcTable(VisaConfigStore& store, const VisaConfigRsrcTable& table) {
  if (table.count != 0 && table.entries == nullptr) return VISACFG_E_BAD_ARGUMENT;
  std::vector<std::string_view> names(table.count);
  std::vector<std::string_view> aliasTexts(table.count);
  for (uint32_t i = 0; i < table.count; ++i) {
    if (!EntryUsable(table.entries[i], &names[i], &aliasTexts[i])) return VISACFG_E_BAD_ARGUMENT;
  }

  ProfileDocument* doc = store.doc.get();
  const char* tcpip = kRsrcSections[kTcpipSection].name;
  // Both settings are written back, 0 when the file had none, so a rewritten TCPIP-RSRCS
  // always carries them.
  uint32_t syncSocket = 0;
  uint32_t syncVxi11 = 0;
  ReadUnsigned(doc, tcpip, "SynchronizeAllSocket", &syncSocket);
  ReadUnsigned(doc, tcpip, "SynchronizeAllVxi11", &syncVxi11);
  for (const RsrcSection& section : kRsrcSections) RemoveSectionEverywhere(doc, section.name);
  RemoveSectionEverywhere(doc, kAliases);
  WriteUnsigned(doc, tcpip, "SynchronizeAllSocket", syncSocket);
  WriteUnsigned(doc, tcpip, "SynchronizeAllVxi11", syncVxi11);
  WriteUnsigned(doc, tcpip, kNumOfResources, 0);

  uint32_t counts[sizeof kRsrcSections / sizeof kRsrcSections[0]] = {};
  uint32_t aliasCount = 0;
  const size_t aliasTotal = static_cast<size_t>(std::count_if(
      aliasTexts.begin(), aliasTexts.end(), [](std::string_view a) { return !a.empty(); }));
  for (uint32_t i = 0; i < table.count; ++i) {
    const VisaConfigRsrcEntry& entry = table.entries[i];
    if (!aliasTexts[i].empty()) {
      WriteText(doc, kAliases, IndexedKey("Alias", aliasCount++),
                AliasRecordText(aliasTexts[i], names[i]));
      if (aliasCount == 1) ReserveKeys(doc, kAliases, aliasTotal + 1);  // and NumAliases
    }
    if (entry.aliasOnly) continue;
    const RsrcSection* section = SectionForName(entry.name);
    if (section == nullptr) continue;
    uint32_t& count = counts[section - kRsrcSections];
    // The count first, so it heads a section created here.
    if (count == 0) WriteUnsigned(doc, section->name, kNumOfResources, 0);
    WriteEntry(doc, *section, count, entry, names[i]);
    WriteUnsigned(doc, section->name, kNumOfResources, ++count);
  }
  WriteUnsigned(doc, kAliases, kNumAliases, aliasCount);
  return VISACFG_OK;
}

int32_t AddRsrc(VisaConfigStore& store, const VisaConfigRsrcEntry& entry) {
  std::string_view name;
  std::string_view alias;
  if (!EntryUsable(entry, &name, &alias)) return VISACFG_E_BAD_ARGUMENT;
  ProfileDocument* doc = store.doc.get();
  if (!alias.empty()) {
    const uint32_t n = NextIndex(doc, kAliases, kNumAliases, "Alias", {"Alias"});
    WriteText(doc, kAliases, IndexedKey("Alias", n), AliasRecordText(alias, name));
    WriteUnsigned(doc, kAliases, kNumAliases, n + 1);
  }
  if (entry.aliasOnly) return VISACFG_OK;
  const RsrcSection* section = SectionForName(entry.name);
  if (section == nullptr) return VISACFG_OK;
  const uint32_t n =
      NextIndex(doc, section->name, kNumOfResources, "Name", EntryKeyBases(*section));
  if (n == 0) WriteUnsigned(doc, section->name, kNumOfResources, 0);
  WriteEntry(doc, *section, n, entry, name);
  WriteUnsigned(doc, section->name, kNumOfResources, n + 1);
  return VISACFG_OK;
}

int32_t GetAliases(VisaConfigStore& store, VisaConfigAliasList* out) {
  std::vector<VisaConfigAliasRecord> records = ReadAliasRecords(store.doc.get());
  uint32_t count = static_cast<uint32_t>(records.size());
  VisaConfigAliasRecord* data = store.HandOut(std::move(records));
  *out = VisaConfigAliasList{count, data};
  return VISACFG_OK;
}

int32_t SetAliases(VisaConfigStore& store, const VisaConfigAliasList& list) {
  if (list.count != 0 && list.records == nullptr) return VISACFG_E_BAD_ARGUMENT;
  std::vector<std::string> texts;
  texts.reserve(list.count);
  for (uint32_t i = 0; i < list.count; ++i) {
    std::string_view name;
    std::string_view alias;
    if (!FieldText(list.records[i].rsrcName, &name) || !FieldText(list.records[i].alias, &alias) ||
        !zu::text::IsQuotableAliasRecord(alias, name)) {
      return VISACFG_E_BAD_ARGUMENT;
    }
    texts.push_back(AliasRecordText(alias, name));
  }
  ProfileDocument* doc = store.doc.get();
  RemoveSectionEverywhere(doc, kAliases);
  for (uint32_t i = 0; i < list.count; ++i) WriteText(doc, kAliases, IndexedKey("Alias", i), texts[i]);
  WriteUnsigned(doc, kAliases, kNumAliases, list.count);
  return VISACFG_OK;
}

}  // namespace visacfg
