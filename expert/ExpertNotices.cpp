// The change sink and the one routine that sends notices to it. Notices come from the driver
// (on the host thread that made the change) and from the cache thread.
#include <string>
#include <vector>

#include "expert/CVisaSysExpert.h"
#include "expert/objmodel/Enumerators.h"
#include "foundation/text/WideText.h"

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
  if (!removed.empty()) SendNotice(kItemsRemoved, removed);
  if (!added.empty()) SendNotice(kItemsAdded, added);
  if (!changed.empty()) SendNotice(kItemsChanged, changed);
}

void CVisaSysExpert::SendNotice(int32_t kind, const std::vector<std::string>& names) noexcept {
  try {
    zu::dsc::RecursiveMutexGuard guard(expertLock);
    if (!changeSink || names.empty()) return;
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
