/*
 * Applies the reports of one pass to the cache document, then takes out recorded names the pass
 * did not list, saves, and stores the names for the next run. The document object lives until the
 * function returns, so both files are handled within its lifetime.
 */
#include "tools/identify/CacheUpdate.h"

#include <algorithm>
#include <utility>

#include "rsrcidcache/RsrcIdCacheFile.h"
#include "tools/cachefile/CacheDocument.h"
#include "tools/identify/RecordedNames.h"

namespace identify {

namespace {

void RemoveEverywhere(cachefile::CacheDocument& document, const std::string& name) {
  // The reduced sets are gathered first and set after the walk, so the map is not changed while it
  // is iterated.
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
                                  const std::string& recordedPath) {
  cachefile::CacheDocument document(path, true);
  document.ThrowIfUnreadable();
  const CaseInsensitiveSet recorded = ReadRecordedNames(recordedPath);
  CaseInsensitiveSet recordedNow;

  CacheUpdateResult result;
  CaseInsensitiveSet listed;
  for (const ResourceReport& resource : pass.resources) {
    listed.insert(resource.name);
    switch (resource.presence) {
      case Presence::kPresent:
        document.AddInterfaceResource(resource.interfaceName, resource.name);
        if (resource.answered) document.SetIdentification(resource.name, resource.identification);
        recordedNow.insert(resource.name);
        break;
      case Presence::kAbsent:
        RemoveEverywhere(document, resource.name);
        break;
      case Presence::kUnknown:
        // An unknown resource keeps its recorded mark, so a later pass can still remove it, but it
        // gains none if it had none.
        if (recorded.count(resource.name) != 0) recordedNow.insert(resource.name);
        break;
    }
  }
  for (const std::string& name : recorded) {
    // `listed` also holds unknown and absent names, so only names missing from the whole report
    // are removed here.
    if (listed.count(name) == 0) RemoveEverywhere(document, name);
  }
  document.Save();
  result.changes = document.Changes();
  // Still under the cache file's lock: another run reads the names that go with the file.
  if (!std::equal(recorded.begin(), recorded.end(), recordedNow.begin(), recordedNow.end())) {
    // The cache file is already saved at this point, so a failure is returned with the changes
    // instead of thrown.
    try {
      WriteRecordedNames(recordedPath, recordedNow);
    } catch (const std::exception& e) {
      result.recordedFailure = e.what();
    }
  }
  return result;
}

}  // namespace identify
