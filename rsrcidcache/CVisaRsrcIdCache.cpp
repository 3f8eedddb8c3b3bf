#include "rsrcidcache/CVisaRsrcIdCache.h"

#include <exception>

#include "rsrcidcache/CacheFileDirectory.h"
#include "rsrcidcache/RsrcIdCacheFile.h"

namespace {

CaseInsensitiveSet AllResources(const RsrcIdCacheFile& document) {
  CaseInsensitiveSet names;
  for (const auto& entry : document.Interfaces())
    names.insert(entry.second.begin(), entry.second.end());
  return names;
}

std::vector<std::string> ToVector(const CaseInsensitiveSet& names) {
  return std::vector<std::string>(names.begin(), names.end());
}

}  // namespace

CVisaRsrcIdCache::CVisaRsrcIdCache(const std::string& cacheFilePath, RsrcIdUpdateCallback& onUpdate)
    : cacheFilePath_(cacheFilePath),
      onUpdate_(onUpdate),
      // Taken before the watch exists: a change in between is caught by the read below, and
      // at worst costs one update that finds nothing new.
      lastModification_(zuafa::FileModificationTime::Of(cacheFilePath)),
      monitor_(CacheFileDirectory(cacheFilePath).c_str()) {
  RsrcIdCacheFile document(cacheFilePath_, false);
  knownResources_ = AllResources(document);
  identifications_ = document.Identifications();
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
  try {
    while (monitor_.Wait()) Update();
    return 0;
  } catch (...) {
    // Anything that escapes the body would terminate the host process; the cache just stops
    // updating and keeps answering from its last state.
    return -1;
  }
}

void CVisaRsrcIdCache::Update() {
  const zuafa::FileModificationTime previous = lastModification_;
  lastModification_ = zuafa::FileModificationTime::Of(cacheFilePath_);
  // Every event in the directory ends here unless the file itself changed, including the
  // close of the cache's own read.
  if (lastModification_ == previous) return;

  CaseInsensitiveSet added, changed, removed;
  {
    zu::dsc::RecursiveMutexGuard hold(lock_);
    RsrcIdCacheFile document(cacheFilePath_, false);  // released before lock_

    CaseInsensitiveSet gone = AllResources(document);
    knownResources_.swap(gone);
    for (const std::string& name : knownResources_) {
      if (gone.erase(name) == 0) added.insert(name);
    }
    removed.swap(gone);

    IdentificationMap before = document.Identifications();
    identifications_.swap(before);
    const auto noteChanged = [&](const std::string& name) {
      if (added.count(name) == 0 && removed.count(name) == 0) changed.insert(name);
    };
    for (const auto& [name, record] : identifications_) {
      const auto old = before.find(name);
      if (old == before.end()) {
        noteChanged(name);
        continue;
      }
      if (old->second != record) noteChanged(name);
      before.erase(old);
    }
    for (const auto& entry : before) noteChanged(entry.first);
  }

  if (added.empty() && changed.empty() && removed.empty()) return;
  onUpdate_(ToVector(added), ToVector(changed), ToVector(removed));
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
