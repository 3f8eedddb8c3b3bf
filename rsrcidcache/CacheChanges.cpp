/*
 * Turns two states of the cache file's maps into lines of text, one for each change worth telling.
 * The overload that takes a document passes its maps on to the one that takes four, which appends
 * the listing lines and then the identification lines to one vector, so the order of those calls
 * is the order of the output. Matching of names is left to CacheDiff.h; added here are the
 * wording, the view per interface and the reading of empty records as none.
 */
#include "rsrcidcache/CacheChanges.h"

#include <algorithm>

#include "rsrcidcache/CacheDiff.h"

namespace {

// An interface missing from the map reads as one without resources, so a new or dropped interface
// needs no case of its own. The empty set is static because a reference to it is returned.
const CaseInsensitiveSet& ResourcesOf(const RsrcIdCacheFile::InterfaceMap& interfaces,
                                      const std::string& name) {
  static const CaseInsensitiveSet kNone;
  const auto found = interfaces.find(name);
  return found != interfaces.end() ? found->second : kNone;
}

// The same names in another letter case: set-interface rewrites them as given.
bool OnlyTheLetterCaseDiffers(const CaseInsensitiveSet& before, const CaseInsensitiveSet& after) {
  // The sizes must be compared first: std::equal reads as many names from `after` as `before` has.
  // It compares exact spelling, while count() ignores case, so equal sizes with every name found
  // mean the same names.
  return before.size() == after.size() &&
         !std::equal(before.begin(), before.end(), after.begin()) &&
         std::all_of(after.begin(), after.end(),
                     [&](const std::string& name) { return before.count(name) != 0; });
}

void AddListingLines(const RsrcIdCacheFile::InterfaceMap& before,
                     const RsrcIdCacheFile::InterfaceMap& after, std::vector<std::string>* lines) {
  for (const auto& [interfaceName, resources] : before) {
    const ResourceNameChanges changes =
        CompareResourceNames(resources, ResourcesOf(after, interfaceName));
    for (const std::string& resource : changes.removed) {
      lines->push_back("removed " + resource + " from " + interfaceName);
    }
  }
  for (const auto& [interfaceName, resources] : after) {
    const CaseInsensitiveSet& was = ResourcesOf(before, interfaceName);
    for (const std::string& resource : CompareResourceNames(was, resources).added) {
      lines->push_back("added " + resource + " to " + interfaceName);
    }
    if (OnlyTheLetterCaseDiffers(was, resources)) {
      lines->push_back("updated the names of " + interfaceName);
    }
  }
}

bool Holds(const IdentificationRecords::value_type* record) {
  return record != nullptr && !record->second.IsEmpty();
}

void AddIdentificationLines(const IdentificationRecords& before, const IdentificationRecords& after,
                            std::vector<std::string>* lines) {
  const std::vector<IdentificationChange> changes = CompareIdentifications(before, after);
  for (const IdentificationChange& change : changes) {
    // A record that became empty counts as removed, just like one that is gone.
    if (Holds(change.before) && !Holds(change.after)) {
      lines->push_back("removed the identification of " + change.before->first);
    }
  }
  for (const IdentificationChange& change : changes) {
    // A change between no record and an empty one fails both loops' tests and gives no line.
    if (!Holds(change.after)) continue;
    lines->push_back((Holds(change.before) ? "updated the identification of " : "identified ") +
                     change.after->first);
  }
}

}  // namespace

std::vector<std::string> CacheChanges(const RsrcIdCacheFile::InterfaceMap& interfacesBefore,
                                      const RsrcIdCacheFile::IdentificationMap& identificationsBefore,
                                      const RsrcIdCacheFile::InterfaceMap& interfacesAfter,
                                      const RsrcIdCacheFile::IdentificationMap& identificationsAfter) {
  std::vector<std::string> lines;
  AddListingLines(interfacesBefore, interfacesAfter, &lines);
  AddIdentificationLines(identificationsBefore, identificationsAfter, &lines);
  return lines;
}

std::vector<std::string> CacheChanges(const RsrcIdCacheFile::InterfaceMap& interfacesBefore,
                                      const RsrcIdCacheFile::IdentificationMap& identificationsBefore,
                                      const RsrcIdCacheFile& after) {
  return CacheChanges(interfacesBefore, identificationsBefore, after.Interfaces(),
                      after.Identifications());
}
