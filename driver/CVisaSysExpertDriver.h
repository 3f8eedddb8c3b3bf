// CVisaSysExpertDriver: the object behind the expert that does the real work.
//
// It holds one session on the VISA default resource manager and one configuration store
// for its whole life, finds resources through the VISA library, turns them into items
// (property bags), and changes aliases, serial settings and configured resources.
//
// Thread-safety: every operation may be called from several host threads at once.
// `rwLock` guards `config`, `rsrcTable` and the index beside it: reads of the table run
// under the shared lock while the configuration file is unchanged; reloading and writing
// run under the exclusive lock. Change notices are sent after the lock has been released.
// Failures: operations return HRESULT codes; no exception leaves them.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "config/VisaConfigStore.h"
#include "driver/INotificationHandler.h"
#include "driver/ItemAddresses.h"
#include "driver/IVisaSysExpertImpl.h"
#include "driver/ItemRequests.h"
#include "driver/NoCaseAsciiIndex.h"
#include "driver/ReaderWriterLock.h"
#include "driver/ScopedConfigLock.h"
#include "driver/VisaHandle.h"
#include "foundation/visa/VisaTypes.h"
#include "rules/CaseRules.h"

// What viParseRsrcEx tells about a name.
struct ParsedRsrcName {
  bool accepted = false;
  uint16_t intfType = 0;
  uint16_t intfNum = 0;
  std::string rsrcClass;
  std::string expandedName;
  std::string alias;
};

// Resource names de-duplicated and ordered ignoring case as zu::text::LessNoCaseWide orders
// them (UpperWide of each character); the first spelling of a name is kept. Each name is
// kept wide and narrow (the narrow form is the wide one's UTF-8). The wide name is its own
// key: folding a character is cheap, a folded copy per name was one more block per item
// held through a whole enumeration.
class ItemNameSet {
 public:
  struct Name {
    const std::wstring& wide;
    const std::string& narrow;
  };
  // Adds `narrow` (UTF-8) unless a name equal to it ignoring case is in.
  void Insert(const std::string& narrow);
  bool Contains(const std::string& narrow) const;
  template <class Visit>
  void ForEach(Visit&& visit) const {
    for (const auto& entry : names_) visit(Name{entry.first, entry.second});
  }

 private:
  std::map<std::wstring, std::string, zu::text::LessNoCaseWide> names_;  // wide -> narrow
};

class CVisaSysExpertDriver : public IVisaSysExpertImpl {
 public:
  // `sink` (not owned) receives change notices while they are enabled. *result is S_OK, or
  // E_FAIL when the resource manager or the configuration store could not be opened; the
  // owner deletes a driver whose construction failed. Throws std::bad_alloc, or the
  // foundation's PosixError when the lock cannot be created.
  CVisaSysExpertDriver(INotificationHandler* sink, HRESULT* result);
  // Closes the store without saving and the resource-manager session.
  ~CVisaSysExpertDriver() override;
  CVisaSysExpertDriver(const CVisaSysExpertDriver&) = delete;
  CVisaSysExpertDriver& operator=(const CVisaSysExpertDriver&) = delete;

  HRESULT EnumerateItems(std::vector<IvqSysPropertyBag4*>& items) override;
  HRESULT EnumerateItemNames(std::vector<std::wstring>& names) override;
  HRESULT GetItemProperties(const wchar_t* name, IvqSysPropertyBag4* bag) override;
  HRESULT GetNarrowedItemProperties(const wchar_t* name, const std::string& narrowName,
                                    IvqSysPropertyBag4* bag) override;
  HRESULT CompleteItemProperties(const wchar_t* name, IvqSysPropertyBag4* bag) override;
  HRESULT EnableChangeNotification() override;
  HRESULT DisableChangeNotification() override;
  HRESULT SetItemAlias(const wchar_t* name, const wchar_t* alias, uint32_t flags,
                       int32_t* takenOver, CzuBStr* otherResource) override;
  HRESULT ApplySerialSettings(const wchar_t* name, IvqSysPropertyBag* bag,
                              CzuBStr* message) override;
  HRESULT TestItemAccess(const wchar_t* itemName, const wchar_t* rsrcName,
                         CzuBStr* message) override;
  HRESULT ModifyItem(const wchar_t* name, IvqSysPropertyBag* bag, int32_t* result) override;
  HRESULT ValidateNewItem(IvqSysPropertyBag* request, IvqSysEnumPropertyTag** tags,
                          int32_t* third) override;
  HRESULT CreateItem(IvqSysPropertyBag* request, IvqSysPropertyBag4** item) override;
  HRESULT DeleteItem(const wchar_t* name, int32_t mode) override;
  std::wstring GetItemAlias(const wchar_t* name) override;
  HRESULT PrepareImportItem(IvqSysPropertyBag* bag, int32_t* result) override;

  // For tests: the lock, so that a test can observe who waits for it.
  zu::driver::ReaderWriterLock& LockForTesting() { return rwLock; }

 private:
  // Index of the first entry whose alias (or, unless aliasOnly, alias or name) equals
  // `name` ignoring ASCII case; -1 if none. REQUIRES: rwLock held.
  int32_t FindRecord(const std::string& name, bool aliasOnly) const;
  zu::driver::ScopedConfigLock LockForReading();
  zu::driver::ScopedConfigLock LockForWriting();
  // Runs `change` under LockForWriting. When its commit was refused because a program that
  // takes no lock changed the file meanwhile, over what the change rewrites
  // (VisaConfigSaveWasOutrun), the change is worked out anew from the file as it is now,
  // a few times at most. REQUIRES: no lock of the driver held.
  HRESULT WriteChange(const std::function<HRESULT()>& change);
  // Saves after a VisaConfigSet that returned `code`, then re-reads the table from the
  // file whatever happened. REQUIRES: rwLock held exclusively.
  HRESULT CommitConfiguration(int32_t code);
  // Fetches the table after the store (re)loaded its document. REQUIRES: exclusive.
  void ReloadTable();
  void RebuildIndex();
  void NotifyItemChanged(const std::string& name);

  // Listing the resources and the item model (ResourceListing.cpp).
  HRESULT FindResources(ItemNameSet* names);
  ParsedRsrcName ParseResourceName(const std::string& name) const;
  // Describes the item `name` (parsed: `parsed`) by the item model; a host name's address is
  // written once `addresses` is completed. REQUIRES: rwLock held.
  HRESULT FillItemProperties(const std::string& name, IvqSysPropertyBag4* bag,
                             bool checkExists, zu::driver::ItemAddresses& addresses);
  HRESULT FillItemProperties(const std::string& name, const ParsedRsrcName& parsed,
                             IvqSysPropertyBag4* bag, bool checkExists,
                             zu::driver::ItemAddresses& addresses);
  // The item's own properties, without the defaults.
  HRESULT FillAcceptedItem(const std::string& name, const ParsedRsrcName& parsed,
                           IvqSysPropertyBag4* bag, bool checkExists,
                           zu::driver::ItemAddresses& addresses);
  // The items that only an alias record names and `found` does not hold, appended to `made`.
  // REQUIRES: rwLock held.
  void AddAliasOnlyItems(const ItemNameSet& found, std::vector<IvqSysPropertyBag4*>& made);
  HRESULT FillMinimal(uint32_t classBits, const std::string& name, IvqSysPropertyBag4* bag);
  // The record FindRecord(name, false) finds, or null. REQUIRES: rwLock held.
  const VisaConfigRsrcEntry* RecordOf(const std::string& name) const;
  bool VisaFinds(const std::string& expandedName) const;

  // Changes of items.
  std::string MakeUniqueAlias(const std::string& alias) const;
  HRESULT WriteTable(const std::vector<VisaConfigRsrcEntry>& entries);
  HRESULT WriteTable();  // the driver's own table, as it stands
  std::vector<VisaConfigRsrcEntry> CopyOfTable() const;
  HRESULT SetItemAliasLocked(const std::string& name, const std::string& alias, uint32_t flags,
                             int32_t* takenOver, CzuBStr* otherResource);
  HRESULT ModifyItemLocked(const std::string& name, const zu::driver::ItemChangeRequest& request,
                           std::string* changedName);
  HRESULT ValidateNewItemLocked(IvqSysPropertyBag* request, IvqSysEnumPropertyTag** tags);
  // Checks the request and commits the new entry; *name receives its resource name.
  HRESULT CreateItemLocked(IvqSysPropertyBag* request, std::string* name);
  HRESULT DeleteItemLocked(const std::string& name, int32_t mode);

  zu::driver::ReaderWriterLock rwLock;
  VisaConfigStore* config = nullptr;               // owned; null if it could not be opened
  VisaConfigRsrcTable rsrcTable = {0, nullptr};    // the store's buffer; guarded by rwLock
  ViSession rmSession = 0;
  INotificationHandler* notifySink;                // not owned
  std::atomic<bool> notifyEnabled{false};
  bool commitOutrun = false;  // guarded by rwLock: the last commit, see WriteChange

  // Beside rsrcTable (guarded by rwLock): alias and name, letter case aside, -> first entry
  // index, so that a look-up per item keeps enumerations linear. Keys view the texts of
  // rsrcTable's entries: rebuilt whenever the table is replaced.
  zu::driver::NoCaseAsciiIndex aliasIndex;
  zu::driver::NoCaseAsciiIndex nameIndex;
  zu::driver::VisaHandle rmHandle;  // owns rmSession
};
