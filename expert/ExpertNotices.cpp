// The change sink and the one routine that sends notices to it. Notices come from the driver
// (on the host thread that made the change) and from the cache thread.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "expert/CVisaSysExpert.h"
#include "expert/objmodel/Enumerators.h"
#include "rules/WideText.h"

namespace {

// Marks the calling thread as the one running `expert`'s cache update for a scope. (Not a
// thread_local: TLS of a library that is unloaded with dlclose outlives it in some runtimes.)
class CacheUpdateScope {
 public:
  explicit CacheUpdateScope(std::atomic<std::thread::id>& runner) noexcept : runner_(runner) {
    runner_.store(std::this_thread::get_id());
  }
  ~CacheUpdateScope() { runner_.store(std::thread::id()); }
  CacheUpdateScope(const CacheUpdateScope&) = delete;
  CacheUpdateScope& operator=(const CacheUpdateScope&) = delete;

 private:
  std::atomic<std::thread::id>& runner_;
};

}  // namespace

HRESULT CVisaSysExpert::SetChangeSink(ItemChangeSink* sink) {
  try {
    zu::dsc::RecursiveMutexGuard guard(expertLock);
    if (sink != nullptr) {
      if (!driver) return ZUVISA_E_NOT_INITIALIZED;
      changeSink.AddRefAndHold(sink);  // the one held before is released
      return driver->EnableChangeNotification();
    }
    const HRESULT result = driver ? driver->DisableChangeNotification() : S_OK;
    changeSink.Reset();
    return result;
  } catch (...) {
    return E_FAIL;  // expertLock could not be taken
  }
}

void CVisaSysExpert::OnItemsAdded(const std::vector<std::string>& names) {
  SendNotice(kItemsAdded, names);
}

void CVisaSysExpert::OnItemsChanged(const std::vector<std::string>& names) {
  SendNotice(kItemsChanged, names);
}

void CVisaSysExpert::OnItemsRemoved(const std::vector<std::string>& names) {
  SendNotice(kItemsRemoved, names);
}

void CVisaSysExpert::OnCacheUpdate(const std::vector<std::string>& added,
                                   const std::vector<std::string>& changed,
                                   const std::vector<std::string>& removed) {
  const CacheUpdateScope onCacheThread(cacheUpdateRunner);
  if (!removed.empty()) SendNotice(kItemsRemoved, removed);
  if (!added.empty()) SendNotice(kItemsAdded, added);
  if (!changed.empty()) SendNotice(kItemsChanged, changed);
}

bool CVisaSysExpert::OnOwnCacheThread() const noexcept {
  return cacheUpdateRunner.load() == std::this_thread::get_id();
}

void CVisaSysExpert::StopNotices(bool wait) noexcept {
  noticesStopped = true;
  if (!wait) return;
  try {
    // A notice checks the flag under the lock: once the lock is ours, none is in progress.
    zu::dsc::RecursiveMutexGuard guard(expertLock);
  } catch (...) {
    // The system refused the lock; no notice can hold it then either.
  }
}

void CVisaSysExpert::SendNotice(int32_t kind, const std::vector<std::string>& names) noexcept {
  try {
    zu::dsc::RecursiveMutexGuard guard(expertLock);
    if (noticesStopped || !changeSink || names.empty()) return;
    // Held for the call: a sink that replaces itself from inside the notice must not be
    // destroyed under its own feet.
    ZUComPtr<ItemChangeSink> sink = changeSink;
    ItemNameList wide;
    wide.reserve(names.size());
    for (const std::string& name : names) wide.push_back(zu::dsc::Widen(name));
    ZUComPtr<IvqSysEnumStringList> list(zu::objmodel::CreateItemNameEnumerator(std::move(wide)));
    sink->OnItemsChange(static_cast<IvqSysExpert2*>(this), kind, list.get());
  } catch (...) {
    // The notice is lost; the caller (the driver or the cache thread) carries on.
  }
}
