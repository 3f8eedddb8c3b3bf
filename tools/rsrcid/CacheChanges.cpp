/*
 * Compares the cache's state before an edit with the state after it and returns one line of text
 * per difference. Interfaces come first, then identifications. Each is walked twice, once over the
 * old entries to find what went and once over the new ones to find what came or changed. An empty
 * identification record counts as none.
 */
#include "tools/rsrcid/CacheChanges.h"

#include <algorithm>

std::vector<std::string> CacheChanges(const RsrcIdCacheFile::InterfaceMap& interfacesBefore,
                                      const RsrcIdCacheFile::IdentificationMap& identificationsBefore,
                                      const RsrcIdCacheFile& after) {
  // Static because resourcesOf returns a reference to it; an interface missing on one side then
  // compares as one without resources.
  static const CaseInsensitiveSet kNone;
  const auto resourcesOf = [](const RsrcIdCacheFile::InterfaceMap& interfaces,
                              const std::string& name) -> const CaseInsensitiveSet& {
    const auto found = interfaces.find(name);
    return found != interfaces.end() ? found->second : kNone;
  };
  std::vector<std::string> lines;
  for (const auto& [interfaceName, resources] : interfacesBefore) {
    const CaseInsensitiveSet& now = resourcesOf(after.Interfaces(), interfaceName);
    for (const std::string& resource : resources) {
      if (now.count(resource) == 0) lines.push_back("removed " + resource + " from " + interfaceName);
    }
  }
  for (const auto& [interfaceName, resources] : after.Interfaces()) {
    const CaseInsensitiveSet& before = resourcesOf(interfacesBefore, interfaceName);
    for (const std::string& resource : resources) {
      if (before.count(resource) == 0) lines.push_back("added " + resource + " to " + interfaceName);
    }
    // The same names in another letter case: set-interface rewrites them as given.
    if (before.size() == resources.size() &&
        !std::equal(before.begin(), before.end(), resources.begin()) &&
        std::all_of(resources.begin(), resources.end(),
                    [&](const std::string& name) { return before.count(name) != 0; })) {
      // Reached when {"GPIB1::9::INSTR"} became {"gpib1::9::instr"}: the lookups ignore case and
      // report nothing added or removed, but the strings differ.
      lines.push_back("updated the names of " + interfaceName);
    }
  }
  const RsrcIdCacheFile::IdentificationMap& identifications = after.Identifications();
  for (const auto& [name, record] : identificationsBefore) {
    const auto now = identifications.find(name);
    const bool gone = now == identifications.end() || now->second.IsEmpty();
    // A record that was already empty gives no line, as nothing is lost.
    if (gone && !record.IsEmpty()) lines.push_back("removed the identification of " + name);
  }
  for (const auto& [name, record] : identifications) {
    if (record.IsEmpty()) continue;
    const auto before = identificationsBefore.find(name);
    if (before == identificationsBefore.end() || before->second.IsEmpty()) {
      // Also covers a name whose earlier record was present but empty.
      lines.push_back("identified " + name);
    } else if (!(before->second == record)) {
      lines.push_back("updated the identification of " + name);
    }
  }
  return lines;
}
