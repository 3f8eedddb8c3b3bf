#include "driver/CVisaSysExpertDriver.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>

#include "config/ini/ProfileResults.h"
#include "driver/DriverBoundary.h"
#include "driver/DriverCalls.h"
#include "driver/DriverText.h"
#include "driver/SaveRetry.h"
#include "driver/VisaHandle.h"
#include "expert/objmodel/CzuBStrAlloc.h"
#include "expert/objmodel/RsrcClassTable.h"
#include "rules/WideText.h"

using zu::driver::Calls;
using zu::driver::ScopedConfigLock;

namespace {

// The text of a fixed-size field of a table entry, up to its terminator.
template <size_t N>
std::string_view FieldView(const char (&field)[N]) {
  return std::string_view(field, ::strnlen(field, N));
}

}  // namespace

CVisaSysExpertDriver::CVisaSysExpertDriver(INotificationHandler* sink, HRESULT* result)
    : notifySink(sink) {
  if (result != nullptr) *result = E_FAIL;
  // The expert fills the class table as well; filling it here too keeps the item model
  // independent of who comes first.
  zu::objmodel::FillRsrcClassTable();

  ViSession session = 0;
  if (Calls().viOpenDefaultRM(&session) < 0) return;
  rmHandle.Adopt(session);
  rmSession = session;

  // The library's own flags on the resource-manager session; their meaning is its business
  // and their results are not looked at.
  union {
    uint16_t value;
    uint64_t room;
  } flags;
  flags.room = 0;
  Calls().viGetAttribute(rmSession, VI_ATTR_VENDOR_RM_FLAGS, &flags);
  Calls().viSetAttribute(rmSession, VI_ATTR_VENDOR_RM_FLAGS,
                         static_cast<ViAttrState>(flags.value | VI_VENDOR_RM_FLAGS_SET));

  const int32_t opened = VisaConfigOpen(nullptr, &config, 1);
  if (opened != VISACFG_OK) config = nullptr;
  ReloadTable();
  if (result != nullptr && config != nullptr) *result = S_OK;
}

CVisaSysExpertDriver::~CVisaSysExpertDriver() {
  if (config != nullptr) VisaConfigClose(config, 0, 1);
  config = nullptr;
  // rmHandle closes the resource-manager session after the store.
}

void ItemNameSet::Insert(const std::string& narrow) {
  std::wstring wide = zu::dsc::Widen(narrow);
  const auto at = names_.lower_bound(wide);
  if (at != names_.end() && !names_.key_comp()(wide, at->first)) return;  // in already
  // Text that is not UTF-8 is kept as its wide form tells it.
  const bool ascii = std::all_of(narrow.begin(), narrow.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  std::string narrowForm = ascii ? narrow : zu::dsc::Narrow(wide);
  names_.emplace_hint(at, std::move(wide), std::move(narrowForm));
}

bool ItemNameSet::Contains(const std::string& narrow) const {
  return names_.count(zu::dsc::Widen(narrow)) != 0;
}

// ---------------------------------------------------------------------------------------
// The table, its index and the lock.

void CVisaSysExpertDriver::ReloadTable() {
  rsrcTable = {0, nullptr};
  if (config != nullptr) {
    VisaConfigRsrcTable table = {0, nullptr};
    // An empty table (-5) and a store without a document leave the table empty.
    if (VisaConfigGet(config, VISACFG_RSRC_TABLE, &table) == VISACFG_OK &&
        (table.count == 0 || table.entries != nullptr)) {
      rsrcTable = table;
    }
  }
  RebuildIndex();
}

void CVisaSysExpertDriver::RebuildIndex() {
  aliasIndex.clear();
  nameIndex.clear();
  zu::driver::NoCaseAsciiIndex aliases;
  zu::driver::NoCaseAsciiIndex names;
  try {
    aliases.reserve(rsrcTable.count);
    names.reserve(rsrcTable.count);
    for (uint32_t i = 0; i < rsrcTable.count; ++i) {
      const VisaConfigRsrcEntry& entry = rsrcTable.entries[i];
      const int32_t index = static_cast<int32_t>(i);
      // emplace keeps the first entry of a key: the table order decides, as in a walk
      // through the table. An empty alias is no alias, so an empty name finds nothing.
      if (entry.alias[0] != '\0') aliases.emplace(FieldView(entry.alias), index);
      names.emplace(FieldView(entry.name), index);
    }
  } catch (...) {
    // Without memory for the index the table is treated as empty rather than half-known.
    rsrcTable = {0, nullptr};
    throw;
  }
  aliasIndex.swap(aliases);
  nameIndex.swap(names);
}

int32_t CVisaSysExpertDriver::FindRecord(const std::string& name, bool aliasOnly) const {
  const std::string_view key(name);
  const int32_t* byAlias = aliasIndex.find(key);
  int32_t found = byAlias == nullptr ? -1 : *byAlias;
  if (!aliasOnly) {
    const int32_t* byName = nameIndex.find(key);
    if (byName != nullptr && (found < 0 || *byName < found)) found = *byName;
  }
  return found;
}

ScopedConfigLock CVisaSysExpertDriver::LockForReading() {
  {
    // The store is looked at under the shared lock, so that no writer changes it meanwhile.
    ScopedConfigLock shared(rwLock, false);
    if (config == nullptr || VisaConfigIsStale(config) == 0) return shared;
  }
  // Changed on disk: reload under the exclusive lock (another thread may have done it in
  // between; then the refresh finds nothing to do).
  ScopedConfigLock exclusive(rwLock, true);
  if (config != nullptr && VisaConfigRefresh(config) == VISACFG_OK) ReloadTable();
  return exclusive;
}

ScopedConfigLock CVisaSysExpertDriver::LockForWriting() {
  if (config == nullptr) return ScopedConfigLock(rwLock, true);
  // From the re-read to the save no other saver of the file, in this process or another,
  // may write it: a change is never saved over one it has not read. The file's lock comes
  // first, so that while this waits for another program the driver's readers go on.
  int32_t fileLocked = 0;
  ScopedConfigLock exclusive(rwLock, VisaConfigFilePath(config), &fileLocked);
  // Held by another saver all the time a save may wait (or the directory refuses access):
  // the change would not be saved.
  if (fileLocked == PROFILE_E_ACCESS) throw static_cast<long>(E_ACCESSDENIED);
  if (fileLocked != PROFILE_OK) {
    // The directory cannot be locked at all (it is missing, for one): the change goes on
    // and its save reports what is wrong.
    ScopedConfigLock unlocked(rwLock, true);
    if (VisaConfigRefresh(config) == VISACFG_OK) ReloadTable();
    return unlocked;
  }
  if (VisaConfigRefresh(config) == VISACFG_OK) ReloadTable();
  return exclusive;
}

HRESULT CVisaSysExpertDriver::WriteChange(const std::function<HRESULT()>& change) {
  // Each attempt is lost only to another write of that program: it ends when the program
  // has stopped writing, or after these.
  constexpr int kAttempts = 10;
  for (int attempt = 1;; ++attempt) {
    ScopedConfigLock lock = LockForWriting();
    commitOutrun = false;
    const HRESULT result = change();
    if (!commitOutrun || attempt == kAttempts) return result;
  }
}

HRESULT CVisaSysExpertDriver::CommitConfiguration(int32_t code) {
  if (config == nullptr) return E_FAIL;
  int32_t last = code;
  if (code >= 0) {
    last = zu::driver::SaveRetryingWhileRefused([this] { return VisaConfigSave(config, 1); });
    // A change that left the document as it was needs no save; that is not a failure.
    if (last == VISACFG_NOTHING_TO_DO) last = VISACFG_OK;
    commitOutrun = last == VISACFG_E_SAVE_FAILED && VisaConfigSaveWasOutrun(config) == 1;
  }
  // Whatever happened, the table is read back from the file, so that no change survives in
  // memory that did not reach the disk.
  VisaConfigDiscard(config);
  rsrcTable = {0, nullptr};
  RebuildIndex();
  if (VisaConfigRefresh(config) == VISACFG_OK) ReloadTable();

  if (last == VISACFG_E_NOT_WRITABLE) return E_ACCESSDENIED;
  if (last == VISACFG_OK) return S_OK;
  return E_FAIL;
}

void CVisaSysExpertDriver::NotifyItemChanged(const std::string& name) {
  if (!notifyEnabled.load() || notifySink == nullptr) return;
  const std::vector<std::string> names{name};
  notifySink->OnItemsChanged(names);
}

// ---------------------------------------------------------------------------------------
// Small operations.

HRESULT CVisaSysExpertDriver::EnableChangeNotification() {
  notifyEnabled.store(true);
  return S_OK;
}

HRESULT CVisaSysExpertDriver::DisableChangeNotification() {
  notifyEnabled.store(false);
  return S_OK;
}

HRESULT CVisaSysExpertDriver::TestItemAccess(const wchar_t* /*itemName*/,
                                             const wchar_t* rsrcName, CzuBStr* message) {
  return zu::driver::CallAtBoundary([&]() -> HRESULT {
    const std::string name = zu::dsc::Narrow(rsrcName);
    zu::driver::VisaHandle session;
    if (zu::driver::OpenSession(rmSession, name.c_str(), VI_NO_LOCK, &session) < 0) {
      zu::driver::SetMessage(message, zu::driver::kMessageNotAccessible);
      return VQ_E_RESOURCE_NOT_ACCESSIBLE;
    }
    return S_OK;
  });
}

// The one slot that returns a value rather than a result: an empty alias would tell the
// caller that the entry has none, so a failure (no memory, a lock the system refused) is
// thrown as its result code, for the caller's boundary to return.
std::wstring CVisaSysExpertDriver::GetItemAlias(const wchar_t* name) {
  std::wstring alias;
  zu::objmodel::ThrowIfFailed(zu::driver::CallAtBoundary([&]() -> HRESULT {
    const std::string narrow = zu::dsc::Narrow(name);
    ScopedConfigLock lock = LockForReading();
    const int32_t index = FindRecord(narrow, false);
    if (index >= 0) alias = zu::dsc::Widen(rsrcTable.entries[index].alias);
    return S_OK;
  }));
  return alias;
}

HRESULT CVisaSysExpertDriver::CompleteItemProperties(const wchar_t* /*name*/,
                                                     IvqSysPropertyBag4* /*bag*/) {
  return S_OK;
}

HRESULT CVisaSysExpertDriver::PrepareImportItem(IvqSysPropertyBag* /*bag*/, int32_t* result) {
  if (result != nullptr) *result = 0;
  return S_OK;
}
