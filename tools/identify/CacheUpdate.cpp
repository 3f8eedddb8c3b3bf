#include "tools/identify/CacheUpdate.h"

#include <utility>

#include "rsrcidcache/RsrcIdCacheFile.h"
#include "tools/rsrcid/CacheChanges.h"

namespace identify {

namespace {

void RemoveEverywhere(RsrcIdCacheFile& document, const std::string& name) {
  std::vector<std::pair<std::string, CaseInsensitiveSet>> edited;
  for (const auto& [interfaceName, resources] : document.Interfaces()) {
    if (resources.count(name) == 0) continue;
    CaseInsensitiveSet kept = resources;
    kept.erase(name);
    edited.emplace_back(interfaceName, std::move(kept));
  }
  for (const auto& [interfaceName, kept] : edited) document.SetInterfaceResources(interfaceName, kept);
  if (document.Identifications().count(name) != 0) document.SetIdentification(name, {});
}

}  // namespace

CacheUpdateResult UpdateCacheFile(const std::string& path, const PassReport& pass,
                                  const CaseInsensitiveSet& recorded) {
  RsrcIdCacheFile document(path, true);
  if (document.WasUnreadable()) throw NotACacheFile();
  const RsrcIdCacheFile::InterfaceMap interfacesBefore = document.Interfaces();
  const RsrcIdCacheFile::IdentificationMap identificationsBefore = document.Identifications();

  CacheUpdateResult result;
  CaseInsensitiveSet listed;
  for (const ResourceReport& resource : pass.resources) {
    listed.insert(resource.name);
    switch (resource.presence) {
      case Presence::kPresent:
        document.AddInterfaceResource(resource.interfaceName, resource.name);
        if (resource.answered) document.SetIdentification(resource.name, resource.identification);
        result.recorded.insert(resource.name);
        break;
      case Presence::kAbsent:
        RemoveEverywhere(document, resource.name);
        break;
      case Presence::kUnknown:
        if (recorded.count(resource.name) != 0) result.recorded.insert(resource.name);
        break;
    }
  }
  for (const std::string& name : recorded) {
    if (listed.count(name) == 0) RemoveEverywhere(document, name);
  }
  document.Save();
  result.changes = CacheChanges(interfacesBefore, identificationsBefore, document);
  return result;
}

}  // namespace identify
