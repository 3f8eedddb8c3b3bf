/*
 * Applies single edits to the two maps of a cache document. Each edit first checks its texts, then
 * compares with what is held, and reports true only when it replaced or inserted something that
 * differs.
 */
#include "rsrcidcache/CacheEdits.h"

#include <algorithm>
#include <stdexcept>

#include "rsrcidcache/XmlCanHold.h"

namespace {

void RequireXmlCanHold(bool holds) {
  if (!holds) throw std::invalid_argument("Character not allowed in XML");
}

// The same names spelt the same: another letter case is a change to write.
bool SameSpelling(const CaseInsensitiveSet& a, const CaseInsensitiveSet& b) {
  // The sizes go first: this form of std::equal reads as many elements from b as a has, and would
  // run past the end of a shorter b.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

}  // namespace

bool SetResources(RsrcIdCacheFile::InterfaceMap& interfaces, const std::string& interfaceName,
                  const CaseInsensitiveSet& resources) {
  RequireXmlCanHold(XmlCanHold(interfaceName));
  // Must finish before the look-up below, which creates a missing interface.
  for (const std::string& resource : resources) RequireXmlCanHold(XmlCanHold(resource));
  CaseInsensitiveSet& current = interfaces[interfaceName];
  if (SameSpelling(current, resources)) return false;
  current = resources;
  return true;
}

bool AddResource(RsrcIdCacheFile::InterfaceMap& interfaces, const std::string& interfaceName,
                 const std::string& resourceName) {
  RequireXmlCanHold(XmlCanHold(interfaceName) && XmlCanHold(resourceName));
  return interfaces[interfaceName].insert(resourceName).second;
}

bool SetRecord(RsrcIdCacheFile::IdentificationMap& identifications, const std::string& resourceName,
               const RsrcIdentification& record) {
  RequireXmlCanHold(XmlCanHold(resourceName) && XmlCanHold(record));
  const auto found = identifications.find(resourceName);
  if (found == identifications.end()) {
    identifications.emplace(resourceName, record);
    return true;
  }
  if (found->second == record) return false;
  // The key stays as first spelt.
  found->second = record;
  return true;
}
