// The aliases of the VISA configuration file, indexed both ways: by the alias and by the
// resource it names, each ignoring ASCII case (NameKey), so that a look-up costs the same
// however many aliases the file has. Built once per read of the file.
//
// Where the file gives one alias to two resources, or two aliases to one resource, the
// first in file order is the one found. An alias whose resource name does not parse is left
// out, as if the file did not have it.
//
// A plain value; const use is safe from any number of threads.
#pragma once
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "simvisa/ResourceName.h"

namespace simvisa {

struct ConfiguredAlias {
  std::string alias;    // as the file writes it
  ResourceName target;  // the resource it names, parsed
};

class AliasTable {
 public:
  AliasTable() = default;
  // `aliases`: (alias, resource name) in file order.
  explicit AliasTable(const std::vector<std::pair<std::string, std::string>>& aliases);

  // The first alias that is `alias` ignoring ASCII case; null when there is none.
  const ConfiguredAlias* Find(const std::string& alias) const;
  // The first alias of the resource with this canonical name (compared ignoring ASCII case);
  // "" when it has none.
  std::string AliasOf(const std::string& canonical) const;
  size_t size() const { return entries_.size(); }

 private:
  std::vector<ConfiguredAlias> entries_;                 // file order, targets that parse
  std::unordered_map<std::string, size_t> byAlias_;      // NameKey(alias) -> first entry
  // NameKey(canonical) -> the first alias: the look-up made for every name parsed touches
  // no entry.
  std::unordered_map<std::string, std::string> aliasOf_;
};

}  // namespace simvisa
