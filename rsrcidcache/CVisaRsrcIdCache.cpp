#include "rsrcidcache/CVisaRsrcIdCache.h"

#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "foundation/dsc/DebugPrint.h"
#include "foundation/text/DirectoryOfPath.h"
#include "rsrcidcache/CacheDiff.h"
#include "rsrcidcache/RsrcIdCacheFile.h"

namespace {

// The union of the resources of all interfaces; the document's names are moved, not copied.
CaseInsensitiveSet AllResources(RsrcIdCacheFile& document) {
  RsrcIdCacheFile::InterfaceMap interfaces = document.TakeInterfaces();
  if (interfaces.size() == 1) return std::move(interfaces.begin()->second);
  CaseInsensitiveSet names;
  for (auto& entry : interfaces) {
    CaseInsensitiveSet& resources = entry.second;
    // Nodes move over whole; a name already there (from an earlier interface) stays as it is.
    while (!resources.empty()) names.insert(resources.extract(resources.begin()));
  }
  return names;
}

std::vector<std::string> ToVector(const CaseInsensitiveSet& names) {
  return std::vector<std::string>(names.begin(), names.end());
}

// What the exception being handled says; valid while its handler runs.
// REQUIRES: called inside a catch block.
const char* CurrentExceptionText() noexcept {
  try {
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "an exception that is not a std::exception";
  }
}

}  // namespace

CVisaRsrcIdCache::CVisaRsrcIdCache(const std::string& cacheFilePath, RsrcIdUpdateCallback& onUpdate)
    : cacheFilePath_(cacheFilePath),
      onUpdate_(onUpdate),
      // Taken before the watch exists: a change in between is caught by the read below, and
      // at worst costs one update that finds nothing new.
      lastModification_(zuafa::FileModificationTime::Of(cacheFilePath)),
      monitor_(zu::text::DirectoryOfPath(cacheFilePath).c_str()) {
  RsrcIdCacheFile document(cacheFilePath_, false);
  knownResources_ = AllResources(document);
  identifications_ = document.TakeIdentifications();
  Start(kThreadName, 0);
}

CVisaRsrcIdCache::~CVisaRsrcIdCache() {
  monitor_.RequestStop();
  try {
    Join();
  } catch (const std::exception&) {
    // pthread_join refuses only a thread that cannot be joined; nothing is left to wait for.
  }
}

int CVisaRsrcIdCache::Run() {
  int failedWaits = 0;
  for (;;) {
    try {
      if (!monitor_.Wait()) return 0;
      failedWaits = 0;
    } catch (...) {
      // A wait that fails again and again is a watch that no longer works.
      const bool last = ++failedWaits == kWaitTries;
      zu::dsc::DebugPrint(zu::dsc::DebugLevel::kError,
                          "%s: waiting for changes of %s failed: %s; %s", kThreadName,
                          cacheFilePath_.c_str(), CurrentExceptionText(),
                          last ? "the file is not read again" : "waiting again");
      if (last) return -1;
      // An event may have gone with the failed wait: the look below finds what it was about.
    }
    try {
      Update();
    } catch (...) {
      // Anything that escapes the body would terminate the host process. A failed read
      // installed nothing, so the next update compares with what the owner was last told.
      zu::dsc::DebugPrint(zu::dsc::DebugLevel::kError,
                          "%s: an update from %s failed: %s; the file is read again when it changes",
                          kThreadName, cacheFilePath_.c_str(), CurrentExceptionText());
    }
  }
}

void CVisaRsrcIdCache::Update() {
  const zuafa::FileModificationTime previous = lastModification_;
  lastModification_ = zuafa::FileModificationTime::Of(cacheFilePath_);
  // Every event in the directory ends here unless the file itself changed, including the
  // close of the cache's own read. After a failed read as well: retried at once, a read
  // that fails every time would wake itself with its own close.
  if (lastModification_ == previous) return;

  std::vector<std::string> addedList, changedList, removedList;
  // The new state until it is installed, then what it replaced, freed only after the owner
  // has been told.
  CaseInsensitiveSet resources;
  IdentificationMap identifications;
  {
    zu::dsc::RecursiveMutexGuard hold(lock_);
    RsrcIdCacheFile document(cacheFilePath_, false);  // released before lock_

    resources = AllResources(document);
    const ResourceNameChanges listing = CompareResourceNames(knownResources_, resources);
    identifications = document.TakeIdentifications();
    // A name added or removed in this write is only that, whatever its identification did.
    CaseInsensitiveSet changed;
    for (const IdentificationChange& change :
         CompareIdentifications(identifications_, identifications)) {
      const std::string& name = change.Name();
      if (listing.added.count(name) == 0 && listing.removed.count(name) == 0) {
        changed.insert(name);
      }
    }

    // Everything that can fail is done: the new state goes in whole or not at all.
    addedList = ToVector(listing.added);
    changedList = ToVector(changed);
    removedList = ToVector(listing.removed);
    knownResources_.swap(resources);
    identifications_.swap(identifications);
  }

  if (addedList.empty() && changedList.empty() && removedList.empty()) return;
  onUpdate_(addedList, changedList, removedList);
}

bool CVisaRsrcIdCache::IsKnownResource(const std::string& resourceName) const {
  zu::dsc::RecursiveMutexGuard hold(lock_);
  return knownResources_.count(resourceName) != 0;
}

RsrcIdentification CVisaRsrcIdCache::GetIdentification(const std::string& resourceName) const {
  zu::dsc::RecursiveMutexGuard hold(lock_);
  const auto found = identifications_.find(resourceName);
  return found == identifications_.end() ? RsrcIdentification() : found->second;
}

std::vector<std::string> CVisaRsrcIdCache::GetResourceNames() const {
  zu::dsc::RecursiveMutexGuard hold(lock_);
  return ToVector(knownResources_);
}
