// Initialize, Uninitialize and the teardown shared with destruction.
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>

#include "expert/CVisaSysExpert.h"
#include "expert/DriverFactory.h"
#include "foundation/visa/VisaLibrary.h"
#include "rsrcidcache/CVisaRsrcIdCache.h"

namespace {

// The cache file's path from the VISA library. Throws std::runtime_error when it has none.
std::string CacheFilePath() {
  char buffer[kVisaBufferSize] = {};
  const int32_t status = visaResourceIdPath(buffer);
  buffer[sizeof buffer - 1] = '\0';
  if (status < 0 || buffer[0] == '\0') {
    throw std::runtime_error("the VISA library names no resource identification cache file");
  }
  return buffer;
}

}  // namespace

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
      auto* fresh = new CVisaRsrcIdCache(CacheFilePath(), cacheUpdateHandler);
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

void CVisaSysExpert::DeleteCacheAndDriver() noexcept {
  // The cache first: its thread calls cacheUpdateHandler until the cache is gone.
  if (rsrcIdCache != nullptr) {
    delete rsrcIdCache;
    rsrcIdCache = nullptr;
  }
  driver.reset();
}
