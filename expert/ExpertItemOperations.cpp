// The item operations: listing, reading, aliases, and checking and applying changes. The
// driver knows what VISA and the configuration file report; the cache adds identification
// and the GPIB instruments that only it has seen.
#include <exception>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "driver/DriverText.h"
#include "driver/PropertyTags.h"
#include "driver/items/GpibItem.h"
#include "driver/items/ItemDefaults.h"
#include "rules/AliasRules.h"
#include "rules/CaseRules.h"
#include "rules/WideText.h"
#include "zuvisa/TcpipName.h"
#include "expert/CVisaSysExpert.h"
#include "expert/ItemProperties.h"
#include "expert/objmodel/BoundaryCall.h"
#include "expert/objmodel/CvqDynamicPropertyBag.h"
#include "expert/objmodel/CzuBStrAlloc.h"
#include "expert/objmodel/Enumerators.h"
#include "expert/objmodel/ScopedBagHold.h"
#include "rsrcidcache/CVisaRsrcIdCache.h"

using zu::objmodel::CallAtBoundary;
using zu::objmodel::ThrowIfFailed;

namespace {

// Only names that begin with "GPIB" under the towupper rule can equal a cache-only GPIB
// instrument's name, so only they are indexed for the merge.
bool MayMatchGpibName(std::wstring_view name) {
  // A shorter name gives a shorter piece and does not match; "TCPIP0::..." is cut to "TCPI" and
  // fails. "GPIB-VXI0::..." passes, which does no harm because the merge compares whole names.
  return zu::text::EqualNoCaseWide(name.substr(0, 4), L"GPIB");
}

namespace model = zu::driver::items;  // the item model

// Releases the driver's bags on every path.
class BagList {
 public:
  BagList() = default;
  // Each entry owns one reference. Null entries are skipped here, as they are in the loop of
  // EnumerateItems.
  ~BagList() {
    for (IvqSysPropertyBag4* bag : bags) {
      if (bag != nullptr) bag->Release();
    }
  }
  // A copy would release the same references a second time.
  BagList(const BagList&) = delete;
  BagList& operator=(const BagList&) = delete;

  std::vector<IvqSysPropertyBag4*> bags;
};

// Stores `message` in the optional out-string and returns the refusal.
HRESULT Refuse(const wchar_t* message, CzuBStr* errorText) {
  // SetOut stores the new string without a second copy. ValidateItemChange has cleared errorText
  // before any check can get here.
  if (errorText != nullptr) errorText->SetOut(zu::objmodel::AllocBStrOrThrow(message));
  return VQ_E_INVALID_VALUE;
}

// A failed read leaves by exception, so call this only below a CallAtBoundary, as the two Check
// functions are.
uint32_t ReadULongOrThrow(IvqSysPropertyBag* bag, PropertyTag tag) {
  uint32_t value = 0;
  ThrowIfFailed(bag->GetULong(tag, &value));
  return value;
}

}  // namespace

void CVisaSysExpert::WriteIdentification(const std::string& rsrcName,
                                         IvqSysPropertyBag4* bag) const {
  // Without a cache there is nothing to add and the bag stays as it is.
  if (rsrcIdCache == nullptr) return;
  zu::expert::WriteIdentificationProperties(bag, rsrcIdCache->GetIdentification(rsrcName));
}

// Works in two passes: the driver's items go to the sink first, then the GPIB instruments from the
// cache are merged into them or added as new items.
HRESULT CVisaSysExpert::EnumerateItems(ItemSink* sink) {
  if (sink == nullptr) return E_POINTER;
  if (!driver || rsrcIdCache == nullptr) return ZUVISA_E_NOT_INITIALIZED;
  return CallAtBoundary([&]() -> HRESULT {
    BagList items;
    // A success code other than S_OK is kept and returned, unless the second pass finds a showable
    // instrument and sets S_OK.
    HRESULT result = driver->EnumerateItems(items.bags);
    if (FAILED(result)) return result;

    // The driver's items by name, ignoring case: the first of each name.
    std::unordered_map<std::wstring, IvqSysPropertyBag4*> byName;
    for (IvqSysPropertyBag4* bag : items.bags) {
      if (bag == nullptr) continue;
      std::wstring name;
      {
        zu::objmodel::ScopedBagHold hold(bag);
        // An item without a resource name still reaches the sink, but gets no identification and
        // cannot be merged.
        if (zu::expert::ReadStringIfPresent(bag, TagResourceName, &name)) {
          WriteIdentification(zu::dsc::Narrow(name), bag);
          // The map only borrows the bag. The list in items keeps its reference until the lambda
          // returns, so the pointer stays valid through the second pass.
          if (MayMatchGpibName(name)) byName.emplace(zu::text::KeyNoCaseWide(name), bag);
        }
      }
      sink->AddItem(bag);
    }

    // The sink has been given the driver's items by now; a failure from here on changes the result
    // but does not take them back.
    try {
      for (const std::string& cacheName : rsrcIdCache->GetResourceNames()) {
        model::GpibAddress address;
        if (!model::IsShowableGpibInstrument(cacheName, &address)) continue;
        const std::wstring wideName = zu::dsc::Widen(cacheName);
        const auto found = byName.find(zu::text::KeyNoCaseWide(wideName));
        IvqSysPropertyBag4* known = found == byName.end() ? nullptr : found->second;
        if (known != nullptr) {
          // The sink was given this bag in the first pass, so the cache's data goes into the same
          // bag and the item is not added twice. For example, "gpib0::5::INSTR" from the driver
          // and "GPIB0::5::INSTR" from the cache share one key.
          model::FillGpibInstrument(cacheName, address, known);
        } else {
          ZUComPtr<IvqSysPropertyBag4> bag(zu::objmodel::CreatePropertyBag());
          zu::objmodel::ScopedBagHold hold(bag.get());
          // The defaults go in first, so that the values written after them take precedence.
          model::WriteItemDefaults(bag.get());
          model::FillGpibInstrument(cacheName, address, bag.get());
          WriteIdentification(cacheName, bag.get());
          // Completed before the sink sees it, so the sink never holds half an item.
          driver->CompleteItemProperties(wideName.c_str(), bag.get());
          sink->AddItem(bag.get());
        }
        result = S_OK;
      }
    } catch (const std::exception&) {
      // This covers std::bad_alloc too, which therefore ends as E_FAIL here. Exceptions not
      // derived from std::exception pass on to CallAtBoundary.
      result = E_FAIL;
    }
    return result;
  });
}

HRESULT CVisaSysExpert::EnumerateItemNames(IvqSysEnumStringList** names) {
  if (names == nullptr) return E_POINTER;
  *names = nullptr;
  if (!driver || rsrcIdCache == nullptr) return ZUVISA_E_NOT_INITIALIZED;
  return CallAtBoundary([&]() -> HRESULT {
    ItemNameList list;
    const HRESULT result = driver->EnumerateItemNames(list);
    if (FAILED(result)) return result;
    try {
      // Only the driver's names need a look: the cache holds no two names that differ only
      // in case.
      std::unordered_set<std::wstring> listed;
      for (const std::wstring& name : list) listed.insert(zu::text::KeyNoCaseWide(name));
      // Each cached name counts here, without the IsShowableGpibInstrument filter that
      // EnumerateItems applies.
      for (const std::string& cacheName : rsrcIdCache->GetResourceNames()) {
        std::wstring wideName = zu::dsc::Widen(cacheName);
        if (listed.count(zu::text::KeyNoCaseWide(wideName)) == 0) {
          list.push_back(std::move(wideName));
        }
      }
    } catch (const std::exception&) {
      // *names is still null at this point, so the caller gets no partial list.
      return E_FAIL;
    }
    // S_FALSE is a success code, yet *names stays null, so a caller must test for S_OK before
    // using the enumerator.
    if (list.empty()) return S_FALSE;
    *names = zu::objmodel::CreateItemNameEnumerator(std::move(list));
    return S_OK;
  });
}

HRESULT CVisaSysExpert::GetItem(const wchar_t* name, IvqSysPropertyBag4** item) {
  if (item == nullptr) return E_POINTER;
  *item = nullptr;
  if (name == nullptr) return E_POINTER;
  if (!driver || rsrcIdCache == nullptr) return ZUVISA_E_NOT_INITIALIZED;
  return CallAtBoundary([&]() -> HRESULT {
    // The smart pointer owns the bag until Detach, so an early return or an exception releases it
    // and leaves *item null.
    ZUComPtr<IvqSysPropertyBag4> bag(zu::objmodel::CreatePropertyBag());
    zu::objmodel::ScopedBagHold hold(bag.get());
    const std::string narrowName = zu::dsc::Narrow(name);
    HRESULT result = S_OK;
    model::GpibAddress gpib;
    // The name's form first: a parse is cheaper than a look-up in the cache.
    if (model::IsShowableGpibInstrument(narrowName, &gpib) &&
        rsrcIdCache->IsKnownResource(narrowName)) {
      model::WriteItemDefaults(bag.get());
      model::FillGpibInstrument(narrowName, gpib, bag.get());
      // The cache route does not go through GetNarrowedItemProperties, so the alias is fetched
      // separately. It is set only when there is one, so no empty alias is written.
      const std::wstring alias = driver->GetItemAlias(name);
      if (!alias.empty()) ThrowIfFailed(bag->SetString(TagAlias, alias.c_str()));
      driver->CompleteItemProperties(name, bag.get());
    } else {
      // The driver fills the bag for the remaining names, aliases included. A success code other
      // than S_OK is passed on to the caller.
      result = driver->GetNarrowedItemProperties(name, narrowName, bag.get());
      if (FAILED(result)) return result;
    }
    // The driver resolves aliases: identification is recorded under the resource name.
    std::wstring rsrcName;
    // If the caller asked by alias, the bag now holds the real resource name, and the cache must
    // be asked with that one. The caller's name serves only when the bag has none.
    if (!zu::expert::ReadStringIfPresent(bag.get(), TagResourceName, &rsrcName)) rsrcName = name;
    WriteIdentification(rsrcName == name ? narrowName : zu::dsc::Narrow(rsrcName), bag.get());
    *item = bag.Detach();
    return result;
  });
}

HRESULT CVisaSysExpert::SetAlias(const wchar_t* name, const wchar_t* alias, uint32_t flags,
                                 int32_t* takenOver, CzuBStr* otherResource) {
  if (takenOver != nullptr) *takenOver = 0;
  if (otherResource != nullptr) otherResource->ClearOut();
  if (name == nullptr) return E_POINTER;
  // The empty text that stands for removal goes through the same alias check as any other before
  // it reaches the driver.
  if (alias == nullptr) alias = L"";  // no alias: take it away
  if (!driver) return ZUVISA_E_NOT_INITIALIZED;
  if (!zu::text::IsWideWordAlias(alias)) return VQ_E_INVALID_ALIAS;
  return CallAtBoundary([&]() -> HRESULT {
    // The driver writes both outputs; the host may not want them.
    int32_t ownTakenOver = 0;
    CzuBStr ownOther;
    return driver->SetItemAlias(name, alias, flags,
                                takenOver != nullptr ? takenOver : &ownTakenOver,
                                otherResource != nullptr ? otherResource : &ownOther);
  });
}

HRESULT CVisaSysExpert::ValidateItemChange(const wchar_t* name, IvqSysPropertyBag* request,
                                           IvqSysEnumPropertyTag** changedTags,
                                           CzuBStr* errorText) {
  if (changedTags != nullptr) *changedTags = nullptr;
  if (errorText != nullptr) errorText->ClearOut();
  if (request == nullptr || changedTags == nullptr || name == nullptr) return E_POINTER;
  if (!driver) return ZUVISA_E_NOT_INITIALIZED;
  return CallAtBoundary([&]() -> HRESULT {
    int64_t kind = 0;
    // The interface kind decides which checks apply, so a request whose kind cannot be read is
    // returned as a failure before anything is checked.
    const HRESULT read = zu::expert::ReadInterfaceKind(request, &kind);
    if (FAILED(read)) return read;
    PropertyTagSet touched;
    HRESULT result = S_FALSE;
    if (kind == kInterfaceKindSerial) {
      result = CheckSerialChange(name, request, touched, errorText);
    } else if (kind == kInterfaceKindTcpip) {
      result = CheckTcpipChange(name, request, touched, errorText);
    } else {
      return result;  // nothing of this kind is checked here
    }
    // After a refusal the collected tags are dropped: *changedTags stays null, and errorText
    // carries the message if the caller gave one.
    if (FAILED(result)) return result;
    // Also with S_FALSE (a TCPIP item of neither class): the tags the check collected.
    *changedTags = zu::objmodel::CreatePropertyTagEnumerator(std::move(touched));
    return result;
  });
}

// Checks the values in a fixed order and stops at the first bad one, so the caller learns of one
// fault at a time. If all pass, the driver's answer decides.
HRESULT CVisaSysExpert::CheckSerialChange(const wchar_t* name, IvqSysPropertyBag* request,
                                          PropertyTagSet& touched, CzuBStr* errorText) {
  const uint32_t dataBits = ReadULongOrThrow(request, TagDataBits);
  if (dataBits < 5 || dataBits > 8) return Refuse(L"Invalid value for data bits.", errorText);
  touched.insert(TagDataBits);
  const uint32_t parity = ReadULongOrThrow(request, TagParity);
  // The value is unsigned, so this one comparison limits it to 0 to 4.
  if (parity > 4) return Refuse(L"Invalid value for parity.", errorText);
  touched.insert(TagParity);
  const uint32_t stopBits = ReadULongOrThrow(request, TagStopBits);
  // Only these three values pass; a plain 1 or 2 is refused.
  if (stopBits != 10 && stopBits != 15 && stopBits != 20) {
    return Refuse(L"Invalid value for stop bits.", errorText);
  }
  touched.insert(TagStopBits);
  const uint32_t flow = ReadULongOrThrow(request, TagFlowControl);
  // Single values only: 3, the sum of 1 and 2, is refused.
  if (flow != 0 && flow != 1 && flow != 2 && flow != 4) {
    return Refuse(L"Invalid value for flow control.", errorText);
  }
  touched.insert(TagFlowControl);
  touched.insert(TagBaudRate);  // VISA is the judge of the rate
  // The driver's status becomes the result of the whole check, so a baud rate it rejects fails
  // here, although its tag was added above.
  return driver->ApplySerialSettings(name, request, errorText);
}

HRESULT CVisaSysExpert::CheckTcpipChange(const wchar_t* name, IvqSysPropertyBag* request,
                                         PropertyTagSet& touched, CzuBStr* errorText) {
  touched.insert(TagHostName);
  std::wstring host;
  {
    CzuBStr text;
    // The host name must be present: a failed read throws, whereas a missing device name below is
    // accepted. A null string counts as an empty host.
    ThrowIfFailed(request->GetString(TagHostName, &text));
    if (!text.IsNull()) host.assign(text.get(), text.Length());
  }
  std::wstring newName;
  // The class comes from the item's current name and not from the request, so a change cannot turn
  // a SOCKET item into an INSTR item.
  const uint32_t rsrcClass = GetRsrcClassBit(name);
  if (rsrcClass == zu::driver::kClassSocket) {
    const uint32_t port = ReadULongOrThrow(request, TagTcpipPort);
    // The port is read as 32 bits, so 65536 is refused here and not cut down to 0.
    if (port == 0 || port > 65535) return Refuse(L"Invalid value for port.", errorText);
    touched.insert(TagTcpipPort);
    // For example, host "psu.lab" and port 5025 give "TCPIP0::psu.lab::5025::SOCKET".
    newName = zuvisa::TcpipResourceName(host, std::wstring(), port);
  } else if (rsrcClass == zu::driver::kClassInstr) {
    touched.insert(TagTcpipDeviceName);
    std::wstring device;
    CzuBStr text;
    const HRESULT read = request->GetString(TagTcpipDeviceName, &text);
    if (read != VQ_E_PROPERTY_NOT_FOUND) ThrowIfFailed(read);  // a missing one is empty
    if (!text.IsNull()) device.assign(text.get(), text.Length());
    // Port 0 selects the INSTR form: "scope.lab" with "inst0" gives
    // "TCPIP0::scope.lab::inst0::INSTR", and an empty device name leaves its part out.
    newName = zuvisa::TcpipResourceName(host, device, 0);
  } else {
    return S_FALSE;  // no new name to try; the host name is touched all the same
  }
  // The driver gets the current and the new name, and its status is the result of the check.
  return driver->TestItemAccess(name, newName.c_str(), errorText);
}

// ImportItem comes through here too. The ranges that ValidateItemChange tests are not tested
// again; the request goes to the driver as it is.
HRESULT CVisaSysExpert::ApplyItemChange(const wchar_t* name, IvqSysPropertyBag* request,
                                        int32_t* result) {
  if (result != nullptr) *result = 0;
  if (request == nullptr || result == nullptr || name == nullptr) return E_POINTER;
  if (!driver) return ZUVISA_E_NOT_INITIALIZED;
  return CallAtBoundary([&] { return driver->ModifyItem(name, request, result); });
}
