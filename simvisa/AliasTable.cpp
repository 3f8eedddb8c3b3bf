/*
 * Fills two hash indexes in one pass over the aliases and answers each look-up from one of them,
 * with NameKey applied to stored and sought names alike.
 */
#include "simvisa/AliasTable.h"

#include "simvisa/VisaConstants.h"

namespace simvisa {

AliasTable::AliasTable(const std::vector<std::pair<std::string, std::string>>& aliases) {
  entries_.reserve(aliases.size());
  byAlias_.reserve(aliases.size());
  aliasOf_.reserve(aliases.size());
  for (const auto& a : aliases) {
    ConfiguredAlias entry;
    entry.alias = a.first;
    if (ParseResourceName(a.second, &entry.target) != kSuccess) continue;
    const size_t index = entries_.size();
    // emplace keeps an existing key: the first in file order stays.
    byAlias_.emplace(NameKey(entry.alias), index);
    // Done even when the alias was already taken: if "scope" names one resource and "SCOPE"
    // another, Find gives the first, yet AliasOf still gives "SCOPE" for the second.
    aliasOf_.emplace(NameKey(entry.target.canonical), entry.alias);
    // Moved last, since both indexes read the entry first.
    entries_.push_back(std::move(entry));
  }
}

const ConfiguredAlias* AliasTable::Find(const std::string& alias) const {
  auto it = byAlias_.find(NameKey(alias));
  return it == byAlias_.end() ? nullptr : &entries_[it->second];
}

std::string AliasTable::AliasOf(const std::string& canonical) const {
  auto it = aliasOf_.find(NameKey(canonical));
  return it == aliasOf_.end() ? std::string() : it->second;
}

}  // namespace simvisa
