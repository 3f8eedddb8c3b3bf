#include "rsrcidcache/CVisaRsrcIdCache.h"

#include <exception>
#include <utility>

#include "foundation/text/DirectoryOfPath.h"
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
  // What the update replaces; freed only after the owner has been told.
  CaseInsensitiveSet oldResources;
  IdentificationMap oldIdentifications;
  {
    zu::dsc::RecursiveMutexGuard hold(lock_);
    RsrcIdCacheFile document(cacheFilePath_, false);  // released before lock_

    // Both sides are in the same case-insensitive order, so one walk over the pair finds
    // every difference (a search per name cost more than the read on a large file).
    const zu::text::LessStrcasecmp less;
    CaseInsensitiveSet fresh = AllResources(document);
    auto old = knownResources_.begin();
    for (const std::string& name : fresh) {
      for (; old != knownResources_.end() && less(*old, name); ++old) {
        removed.emplace_hint(removed.end(), *old);
      }
      if (old != knownResources_.end() && !less(name, *old)) {
        ++old;  // listed before and after
      } else {
        added.emplace_hint(added.end(), name);
      }
    }
    for (; old != knownResources_.end(); ++old) removed.emplace_hint(removed.end(), *old);
    knownResources_.swap(fresh);
    oldResources.swap(fresh);

    IdentificationMap freshIds = document.TakeIdentifications();
    const auto noteChanged = [&](const std::string& name) {
      if (added.count(name) == 0 && removed.count(name) == 0) changed.insert(name);
    };
    auto before = identifications_.begin();
    for (const auto& [name, record] : freshIds) {
      for (; before != identifications_.end() && less(before->first, name); ++before) {
        noteChanged(before->first);  // an identification that disappeared
      }
      if (before != identifications_.end() && !less(name, before->first)) {
        if (before->second != record) noteChanged(name);
        ++before;
      } else {
        noteChanged(name);  // a new identification
      }
    }
    for (; before != identifications_.end(); ++before) noteChanged(before->first);
    identifications_.swap(freshIds);
    oldIdentifications.swap(freshIds);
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
