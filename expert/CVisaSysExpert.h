// CVisaSysExpert: the object the host framework talks to.
//
// Interfaces, in this order: IvqSysExpert2 (primary: IvqSysExpertInfo -> IvqSysExpert ->
// IvqSysExpert2), IvqSysExpertCreateDelete, IvqSysExpertPlugPlay, IvqSysExpertImportExport
// and INotificationHandler (handed to the driver directly, never returned by QueryInterface).
// Instantiated as CZUComObject<CVisaSysExpert> by createSysApiExpert.
//
// Life: created (no driver, no cache) -> Initialize (driver, then cache) -> Uninitialize or
// the last Release (cache, then driver). The operations that need the driver return
// ZUVISA_E_NOT_INITIALIZED without one (zuvisa/Expert.h). The item operations are in
// ExpertItemOperations.cpp, create/delete and import/export in ExpertCreateDelete.cpp,
// the change sink and notices in ExpertNotices.cpp, initialisation in ExpertLifecycle.cpp.
//
// The last Release (FinalRelease) stops the notices and deletes the cache and the driver while
// the whole object exists, before any destructor runs. When the last reference goes on this
// expert's own cache thread (a sink that dropped a reference from inside a cache notice after
// the host had dropped its own), that thread cannot wait for itself: the expert stops its
// notices there, deletes its driver and lets go of the sink, and its cache and the object
// itself are deleted later by another thread (DeletePendingExperts), at the latest when the
// library is unloaded or the process exits.
//
// Threads: the host may call the item operations from several threads at once; they rely on
// the driver's and the cache's own locks. Initialize and Uninitialize run while no other host
// call does. Notices come from host threads (driver) and the cache thread; all of them go
// through SendNotice under expertLock.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <boost/function.hpp>

#include "driver/INotificationHandler.h"
#include "driver/IVisaSysExpertImpl.h"
#include "expert/objmodel/ComObject.h"
#include "expert/objmodel/Enumerators.h"
#include "foundation/dsc/RecursiveMutex.h"
#include "zuvisa/Expert.h"
#include "zuvisa/Sinks.h"

class CVisaRsrcIdCache;

class CVisaSysExpert : public IvqSysExpert2,
                       public IvqSysExpertCreateDelete,
                       public IvqSysExpertPlugPlay,
                       public IvqSysExpertImportExport,
                       public INotificationHandler,
                       public virtual CZUComObjectRootEx<CZUComMultiThreadModelNoCS> {
 public:
  using CacheUpdateHandler = boost::function<void(const std::vector<std::string>& added,
                                                  const std::vector<std::string>& changed,
                                                  const std::vector<std::string>& removed)>;

  static constexpr const wchar_t* kDisplayName = L"ZU-VISA";
  static constexpr const char* kVersion = "20.0";
  static constexpr const wchar_t* kInternalName = L"zu-visa";

  // Fills the process-wide resource-class table on first use. Throws std::bad_alloc and the
  // foundation's exception when the lock cannot be created.
  CVisaSysExpert();
  virtual ~CVisaSysExpert();
  CVisaSysExpert(const CVisaSysExpert&) = delete;
  CVisaSysExpert& operator=(const CVisaSysExpert&) = delete;

  const ZUComInterfaceEntry* GetInterfaceTable();

  // IvqSysExpertInfo
  HRESULT GetExpertId(GUID* id) override;
  HRESULT GetDisplayName(CzuBStr* name) override;
  HRESULT GetVersion(CzuBStr* version) override;
  HRESULT GetInternalName(CzuBStr* name) override;
  // IvqSysExpert
  HRESULT Initialize() override;
  HRESULT Uninitialize() override;
  HRESULT EnumerateItems(ItemSink* sink) override;
  HRESULT EnumerateItemNames(IvqSysEnumStringList** names) override;
  HRESULT GetItem(const wchar_t* name, IvqSysPropertyBag4** item) override;
  HRESULT Reserved1() override;
  // IvqSysExpert2
  HRESULT Reserved2() override;
  HRESULT SetAlias(const wchar_t* name, const wchar_t* alias, uint32_t flags,
                   int32_t* takenOver, CzuBStr* otherResource) override;
  HRESULT ValidateItemChange(const wchar_t* name, IvqSysPropertyBag* request,
                             IvqSysEnumPropertyTag** changedTags, CzuBStr* errorText) override;
  HRESULT ApplyItemChange(const wchar_t* name, IvqSysPropertyBag* request,
                          int32_t* result) override;
  // IvqSysExpertCreateDelete
  HRESULT ValidateNewItemRequest(IvqSysPropertyBag* request, IvqSysEnumPropertyTag** tags,
                                 int32_t* third) override;
  HRESULT CreateNewItem(IvqSysPropertyBag* request, int32_t* status,
                        IvqSysPropertyBag4** item) override;
  HRESULT RemoveItem(const wchar_t* name, int32_t mode, int32_t* out1, int32_t* out2) override;
  // IvqSysExpertPlugPlay
  HRESULT SetChangeSink(ItemChangeSink* sink) override;
  // IvqSysExpertImportExport
  HRESULT GetExportTags(void* reserved, IvqSysEnumPropertyTag** tags) override;
  HRESULT PrepareImport(IvqSysPropertyBag* item, int32_t* result, int32_t mode,
                        int32_t* needsChange) override;
  HRESULT ImportItem(const wchar_t* name, IvqSysPropertyBag* item, int32_t* result,
                     int32_t* status) override;
  // INotificationHandler
  void OnItemsAdded(const std::vector<std::string>& names) override;
  void OnItemsChanged(const std::vector<std::string>& names) override;
  void OnItemsRemoved(const std::vector<std::string>& names) override;

  // The bit of the resource class of `name` (process-wide table; see RsrcClassTable.h).
  static uint32_t GetRsrcClassBit(const wchar_t* name);

  // Called by CZUComObject on the last Release. Stops the notices (waits for one in progress
  // and lets none start), then deletes the cache and the driver. Returns false when called on
  // this expert's own cache thread, after stopping the notices and ReleaseOutsideObjects:
  // the expert is then queued for DeletePendingExperts. Never throws.
  bool FinalRelease() noexcept;
  // Deletes the experts that FinalRelease queued, except any whose cache thread is the
  // calling thread. Runs on every FinalRelease, on createSysApiExpert and at unload.
  // REQUIRES: the caller holds no expert's expertLock.
  static void DeletePendingExperts() noexcept;

 private:
  // The cache thread's entry: removed, then added, then changed, each only when non-empty.
  void OnCacheUpdate(const std::vector<std::string>& added,
                     const std::vector<std::string>& changed,
                     const std::vector<std::string>& removed);
  // Hands `names` (narrow) to the change sink as a notice of `kind`, under expertLock.
  // Nothing happens without a sink or names; failures end the notice silently.
  void SendNotice(int32_t kind, const std::vector<std::string>& names) noexcept;
  // Deletes the cache (waiting for its thread) and then the driver.
  // REQUIRES: expertLock not held by the caller, who is not on the cache's thread.
  void DeleteCacheAndDriver() noexcept;
  void DeleteCache() noexcept;
  // Deletes the driver and releases the change sink: all that calls out of the plug-in.
  // REQUIRES: notices stopped; no host call on the expert runs (its last reference is gone).
  void ReleaseOutsideObjects() noexcept;
  // Lets no notice start from now on; with `wait`, also waits for a notice that is being
  // delivered on another thread (one on the calling thread holds expertLock already).
  void StopNotices(bool wait) noexcept;
  // Whether the calling thread is inside this expert's cache update (ExpertNotices.cpp).
  bool OnOwnCacheThread() const noexcept;
  // Item operations shared by EnumerateItems and GetItem (ExpertItemOperations.cpp).
  void WriteIdentification(const std::string& rsrcName, IvqSysPropertyBag4* bag) const;
  HRESULT CheckSerialChange(const wchar_t* name, IvqSysPropertyBag* request,
                            PropertyTagSet& touched, CzuBStr* errorText);
  HRESULT CheckTcpipChange(const wchar_t* name, IvqSysPropertyBag* request,
                           PropertyTagSet& touched, CzuBStr* errorText);

  std::unique_ptr<IVisaSysExpertImpl> driver;  // null before Initialize, after Uninitialize
  // Owned; null before Initialize and after Uninitialize. Deleted before the driver, since its
  // thread calls cacheUpdateHandler. A bare pointer on purpose: it keeps pointing at the
  // cache while the cache is being deleted, so a sink that asks the expert for items from
  // inside a notice still finds the cache it is being called from.
  CVisaRsrcIdCache* rsrcIdCache = nullptr;
  CacheUpdateHandler cacheUpdateHandler;  // the cache keeps a reference to this member
  ZUComPtr<ItemChangeSink> changeSink;    // guarded by expertLock
  // Set once, by FinalRelease; read by SendNotice under expertLock. Atomic so that it can be
  // set before the cache is deleted without waiting for a notice in progress.
  std::atomic<bool> noticesStopped{false};
  // The thread running this expert's cache update, while one runs.
  std::atomic<std::thread::id> cacheUpdateRunner{};
  zu::dsc::RecursiveMutex expertLock;     // guards changeSink and the sending of notices
};
