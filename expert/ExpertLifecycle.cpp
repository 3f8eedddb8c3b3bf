// Initialize, Uninitialize and the teardown shared with destruction.
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "driver/CacheFileLocation.h"
#include "expert/CVisaSysExpert.h"
#include "expert/DriverFactory.h"
#include "rsrcidcache/CVisaRsrcIdCache.h"

namespace {

// Experts whose last reference went on their own cache thread, waiting for a thread that can
// wait for that cache thread. The list outlives every expert: it is made by the first
// expert's constructor, after the tables it relies on, and it deletes what is left when the
// library is unloaded or the process exits. What is left then is a cache and the expert's
// own memory (FinalRelease let go of everything else), so its deletion calls nothing outside
// the plug-in, whatever the exit has destroyed of other libraries before.
class PendingExperts {
 public:
  ~PendingExperts() { DeleteAll(); }

  void Add(CVisaSysExpert* expert) {
    std::lock_guard<std::mutex> hold(mutex_);
    experts_.push_back(expert);
  }
  // Takes out the experts that `mayDelete` accepts.
  template <class Predicate>
  std::vector<CVisaSysExpert*> Take(Predicate mayDelete) {
    std::lock_guard<std::mutex> hold(mutex_);
    std::vector<CVisaSysExpert*> taken, kept;
    for (CVisaSysExpert* expert : experts_) (mayDelete(expert) ? taken : kept).push_back(expert);
    experts_.swap(kept);
    return taken;
  }

 private:
  void DeleteAll() noexcept;

  std::mutex mutex_;
  std::vector<CVisaSysExpert*> experts_;  // guarded by mutex_
};

PendingExperts& Pending() {
  static PendingExperts pending;
  return pending;
}

}  // namespace

void PendingExperts::DeleteAll() noexcept { CVisaSysExpert::DeletePendingExperts(); }

bool CVisaSysExpert::FinalRelease() noexcept {
  if (OnOwnCacheThread()) {
    StopNotices(false);
    // Deleting the cache here would wait for this very thread; leave it to another one,
    // which may be the process's exit. What reaches outside the plug-in goes now, while
    // what it calls surely exists: the driver, whose destructor closes its VISA sessions
    // (at exit the VISA library's state may be destroyed before the list of pending
    // experts), and the host's sink, whose notice this is (it holds the sink for the call).
    ReleaseOutsideObjects();
    // Queuing may fail only for want of memory; the expert then stays alive, which is
    // better than freeing it under its running cache thread.
    try {
      Pending().Add(this);
    } catch (...) {
    }
    return false;
  }
  // No new notice from here on; deleting the cache waits for its thread, and with it for a
  // notice in progress there (the sink may still call this expert, which is whole). A notice
  // from the driver runs only inside a host call; the lock waits for one all the same.
  StopNotices(false);
  DeleteCache();
  StopNotices(true);
  driver.reset();
  DeletePendingExperts();
  return true;
}

void CVisaSysExpert::ReleaseOutsideObjects() noexcept {
  driver.reset();
  try {
    zu::dsc::RecursiveMutexGuard guard(expertLock);
    changeSink.Reset();
  } catch (...) {
    // The lock could not be taken; the sink is then released with the expert.
  }
}

void CVisaSysExpert::DeletePendingExperts() noexcept {
  std::vector<CVisaSysExpert*> due;
  try {
    due = Pending().Take([](CVisaSysExpert* expert) { return !expert->OnOwnCacheThread(); });
  } catch (...) {
    return;  // tried again by the next caller
  }
  // Outside the list's lock: deleting a cache waits for its thread, whose sink may release
  // another expert and so come here.
  for (CVisaSysExpert* expert : due) {
    expert->DeleteCacheAndDriver();  // notices were stopped when it was queued
    delete expert;
  }
}

HRESULT CVisaSysExpert::Initialize() {
  HRESULT result = E_FAIL;
  try {
    // The previous driver, if any, goes once the new one exists.
    std::unique_ptr<IVisaSysExpertImpl> created =
        zu::expert::CreateDriver(static_cast<INotificationHandler*>(this), &result);
    if (created == nullptr && SUCCEEDED(result)) result = E_FAIL;
    driver = std::move(created);
  } catch (const std::bad_alloc&) {
    result = E_OUTOFMEMORY;
  } catch (...) {
    result = E_FAIL;
  }

  if (SUCCEEDED(result)) {
    try {
      // Always the same target, so it is bound once: a cache that still runs may be calling
      // it at this moment, and the cache reads it without a lock.
      if (cacheUpdateHandler.empty()) {
        cacheUpdateHandler = [this](const std::vector<std::string>& added,
                                    const std::vector<std::string>& changed,
                                    const std::vector<std::string>& removed) {
          OnCacheUpdate(added, changed, removed);
        };
      }
      auto* fresh = new CVisaRsrcIdCache(zu::driver::CacheFilePath(), cacheUpdateHandler);
      // The old cache is deleted while the member still points at it (see the member), and
      // never under expertLock: deletion waits for a notice in progress.
      delete rsrcIdCache;
      rsrcIdCache = fresh;
    } catch (const std::exception&) {
      result = E_FAIL;
    } catch (...) {
      result = E_FAIL;
    }
  }

  if (FAILED(result)) {
    driver.reset();
    return result;
  }

  // A sink registered before this driver existed keeps receiving the driver's notices.
  try {
    zu::dsc::RecursiveMutexGuard guard(expertLock);
    if (changeSink) driver->EnableChangeNotification();
  } catch (...) {
  }
  return result;
}

HRESULT CVisaSysExpert::Uninitialize() {
  DeleteCacheAndDriver();
  return S_OK;
}

void CVisaSysExpert::DeleteCache() noexcept {
  if (rsrcIdCache != nullptr) {
    delete rsrcIdCache;
    rsrcIdCache = nullptr;
  }
}

void CVisaSysExpert::DeleteCacheAndDriver() noexcept {
  // The cache first: its thread calls cacheUpdateHandler until the cache is gone.
  DeleteCache();
  driver.reset();
}
