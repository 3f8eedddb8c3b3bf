// CVisaSysExpert: the object the host framework talks to.
//
// Interfaces, in this order: IvqSysExpert2 (primary: IvqSysExpertInfo -> IvqSysExpert ->
// IvqSysExpert2), IvqSysExpertCreateDelete, IvqSysExpertPlugPlay, IvqSysExpertImportExport
// and INotificationHandler (handed to the driver directly, never returned by QueryInterface).
// Instantiated as CZUComObject<CVisaSysExpert> by createSysApiExpert.
//
// The identity operations and the Reserved slots are complete. Initialize, Uninitialize and
// the item, create/delete, plug-and-play and import/export operations still return
// E_NOTIMPL; a later change builds them on the members below. The host may call from several
// threads at once; the identity operations touch no state.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <boost/function.hpp>

#include "driver/INotificationHandler.h"
#include "driver/IVisaSysExpertImpl.h"
#include "expert/objmodel/ComObject.h"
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

 private:
  std::unique_ptr<IVisaSysExpertImpl> driver;  // null before Initialize, after Uninitialize
  // Owned; null before Initialize and after Uninitialize. Created and deleted (before the
  // driver, since its thread calls cacheUpdateHandler) by Initialize/Uninitialize.
  CVisaRsrcIdCache* rsrcIdCache = nullptr;
  CacheUpdateHandler cacheUpdateHandler;  // the cache keeps a reference to this member
  ZUComPtr<ItemChangeSink> changeSink;    // guarded by expertLock
  zu::dsc::RecursiveMutex expertLock;     // guards changeSink and the sending of notices
};
