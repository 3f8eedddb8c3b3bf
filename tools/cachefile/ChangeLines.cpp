/*
 * Compares two pairs of maps and puts the differences into words. Interfaces are walked twice,
 * first the old map for removals and then the new one for additions and respellings; the list of
 * identification changes is walked twice as well. That order of loops gives the lines their order.
 */
#include "tools/cachefile/ChangeLines.h"

#include <algorithm>

#include "rsrcidcache/CacheDiff.h"

namespace cachefile {

namespace {

using InterfaceMap = RsrcIdCacheFile::InterfaceMap;

// An interface missing from one map reads as an empty set, so a new or vanished interface gives
// one line per resource. The empty set is static because a reference to it is returned; the other
// reference lasts as long as the map.
const CaseInsensitiveSet& Listed(const InterfaceMap& interfaces, const std::string& interfaceName) {
  static const CaseInsensitiveSet kNothing;
  const auto found = interfaces.find(interfaceName);
  return found == interfaces.end() ? kNothing : found->second;
}

// Every name kept, and at least one spelt in another letter case.
bool Respelt(const CaseInsensitiveSet& was, const CaseInsensitiveSet& is) {
  // The size test comes first because this std::equal reads as many names from `is` as `was`
  // holds. It compares exact spelling, while count() below ignores case: gpib0::5::INSTR against
  // GPIB0::5::INSTR is unequal here but found there, so the result is true.
  if (was.size() != is.size() || std::equal(was.begin(), was.end(), is.begin())) return false;
  return std::all_of(is.begin(), is.end(), [&](const std::string& n) { return was.count(n) != 0; });
}

// A side of a change may be null or hold an empty record; both count as no identification.
bool HoldsRecord(const IdentificationRecords::value_type* entry) {
  return entry != nullptr && !entry->second.IsEmpty();
}

}  // namespace

std::vector<std::string> ChangeLines(const InterfaceMap& interfacesBefore,
                                     const IdentificationRecords& identificationsBefore,
                                     const InterfaceMap& interfacesAfter,
                                     const IdentificationRecords& identificationsAfter) {
  std::vector<std::string> lines;
  for (const auto& [interfaceName, was] : interfacesBefore) {
    for (const std::string& name : CompareResourceNames(was, Listed(interfacesAfter, interfaceName)).removed)
      lines.push_back("removed " + name + " from " + interfaceName);
  }
  for (const auto& [interfaceName, is] : interfacesAfter) {
    const CaseInsensitiveSet& was = Listed(interfacesBefore, interfaceName);
    for (const std::string& name : CompareResourceNames(was, is).added)
      lines.push_back("added " + name + " to " + interfaceName);
    if (Respelt(was, is)) lines.push_back("updated the names of " + interfaceName);
  }
  const std::vector<IdentificationChange> records =
      CompareIdentifications(identificationsBefore, identificationsAfter);
  for (const IdentificationChange& change : records) {
    if (HoldsRecord(change.before) && !HoldsRecord(change.after))
      lines.push_back("removed the identification of " + change.before->first);
  }
  for (const IdentificationChange& change : records) {
    // Without a record afterwards there is nothing to announce here; a removal had its line in the
    // loop above.
    if (!HoldsRecord(change.after)) continue;
    const char* verb = HoldsRecord(change.before) ? "updated the identification of " : "identified ";
    lines.push_back(verb + change.after->first);
  }
  return lines;
}

}  // namespace cachefile
