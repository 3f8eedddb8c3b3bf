// Listing the resources (viFindRsrc): which of them become items, and how the item model
// (driver/items/) is applied to each of them.

#include "driver/BagAccess.h"
#include "driver/CVisaSysExpertDriver.h"
#include "driver/DriverBoundary.h"
#include "driver/DriverCalls.h"
#include "driver/DriverText.h"
#include "driver/ItemAddresses.h"
#include "driver/PropertyTags.h"
#include "driver/VisaHandle.h"
#include "driver/items/GpibItem.h"
#include "driver/items/ItemDefaults.h"
#include "driver/items/ItemKinds.h"
#include "expert/objmodel/AllocationFaults.h"
#include "expert/objmodel/CvqDynamicPropertyBag.h"
#include "expert/objmodel/ScopedBagHold.h"
#include "rules/WideText.h"

using namespace zu::driver;
using zu::driver::ScopedConfigLock;

namespace {

constexpr char kFindExpression[] = "/?*::(BACKPLANE|INSTR|RAW|SOCKET)";

// Each name found is an allocation of the set, one the object model's seam can fail.
void AddFoundName(const char* name, ItemNameSet* names) {
  zu::objmodel::CheckAllocation();
  names->Insert(name);
}

}  // namespace

// ---------------------------------------------------------------------------------------

HRESULT CVisaSysExpertDriver::FindResources(ItemNameSet* names) {
  VisaHandle list;
  uint32_t count = 0;
  char description[kVisaBufferSize + 1] = {};
  const ViStatus status = FindFirst(rmSession, kFindExpression, &list, &count, description);
  if (status == VI_ERROR_RSRC_NFOUND) return S_FALSE;
  if (status < 0) return E_FAIL;
  AddFoundName(description, names);
  for (uint32_t i = 1; i < count; ++i) {
    if (Calls().viFindNext(list.get(), description) < 0) break;
    description[kVisaBufferSize] = '\0';
    AddFoundName(description, names);
  }
  return S_OK;
}

namespace {

// A library that ran out of memory has not said that a resource is missing: the operation
// fails as out of memory rather than answering "not found" for an item that is there.
ViStatus ThrowIfOutOfMemory(ViStatus status) {
  if (status == VI_ERROR_ALLOC) throw static_cast<long>(E_OUTOFMEMORY);
  return status;
}

}  // namespace

ParsedRsrcName CVisaSysExpertDriver::ParseResourceName(const std::string& name) const {
  ParsedRsrcName parsed;
  char rsrcClass[kVisaBufferSize + 1] = {};
  char expanded[kVisaBufferSize + 1] = {};
  char alias[kVisaBufferSize + 1] = {};
  const ViStatus status = ThrowIfOutOfMemory(Calls().viParseRsrcEx(
      rmSession, name.c_str(), &parsed.intfType, &parsed.intfNum, rsrcClass, expanded, alias));
  parsed.accepted = (status >= 0 || status == VI_ERROR_INTF_NUM_NCONFIG) &&
                    parsed.intfType >= VI_INTF_GPIB && parsed.intfType <= VI_INTF_USB;
  parsed.rsrcClass = rsrcClass;
  parsed.expandedName = expanded;
  parsed.alias = alias;
  return parsed;
}

bool CVisaSysExpertDriver::VisaFinds(const std::string& expandedName) const {
  char description[kVisaBufferSize + 1] = {};
  return ThrowIfOutOfMemory(Calls().viFindRsrc(rmSession, expandedName.c_str(), nullptr, nullptr,
                                               description)) >= 0;
}

HRESULT CVisaSysExpertDriver::EnumerateItemNames(std::vector<std::wstring>& names) {
  return CallAtBoundary([&]() -> HRESULT {
    names.clear();
    ItemNameSet found;
    const HRESULT searched = FindResources(&found);
    if (FAILED(searched)) return searched;
    ScopedConfigLock lock = LockForReading();
    for (uint32_t i = 0; i < rsrcTable.count; ++i) {
      const VisaConfigRsrcEntry& entry = rsrcTable.entries[i];
      if (entry.aliasOnly != 0 && (ClassBitsOf(entry.name) & kItemClassMask) != 0) {
        found.Insert(entry.name);
      }
    }
    std::vector<std::wstring> accepted;
    found.ForEach([&](const ItemNameSet::Name& name) {
      if (ParseResourceName(name.narrow).accepted) accepted.push_back(name.wide);
    });
    names.swap(accepted);
    return searched;
  });
}

namespace {

// Makes a bag and keeps it in `made` when `fill` succeeds with it. A failure the fill
// reports, or throws as a code, leaves the item out; any other exception ends the
// enumeration.
template <typename Fill>
void KeepIfFilled(std::vector<IvqSysPropertyBag4*>& made, Fill&& fill) {
  ZUComPtr<IvqSysPropertyBag4> bag(zu::objmodel::CreatePropertyBag());
  const HRESULT filled = ResultOrThrownCode([&] {
    zu::objmodel::ScopedBagHold hold(bag.get());
    return fill(bag.get());
  });
  if (SUCCEEDED(filled)) {
    made.push_back(bag.get());
    bag.Detach();
  }
}

}  // namespace

HRESULT CVisaSysExpertDriver::EnumerateItems(std::vector<IvqSysPropertyBag4*>& items) {
  std::vector<IvqSysPropertyBag4*> made;
  const HRESULT result = CallAtBoundary([&]() -> HRESULT {
    ItemNameSet found;
    const HRESULT searched = FindResources(&found);
    if (FAILED(searched)) return searched;
    ItemAddresses addresses;
    {
      ScopedConfigLock lock = LockForReading();
      found.ForEach([&](const ItemNameSet::Name& name) {
        const ParsedRsrcName parsed = ParseResourceName(name.narrow);
        if (!parsed.accepted) return;
        KeepIfFilled(made, [&](IvqSysPropertyBag4* bag) {
          return FillItemProperties(name.narrow, parsed, bag, false, addresses);
        });
      });
      AddAliasOnlyItems(found, made);
    }
    addresses.Complete();
    return made.empty() ? S_FALSE : S_OK;
  });
  if (FAILED(result)) {
    for (IvqSysPropertyBag4* bag : made) bag->Release();
    made.clear();
  }
  items.insert(items.end(), made.begin(), made.end());
  return result;
}

void CVisaSysExpertDriver::AddAliasOnlyItems(const ItemNameSet& found,
                                             std::vector<IvqSysPropertyBag4*>& made) {
  for (uint32_t i = 0; i < rsrcTable.count; ++i) {
    const VisaConfigRsrcEntry& entry = rsrcTable.entries[i];
    if (entry.aliasOnly == 0) continue;
    const std::string name = entry.name;
    const uint32_t classBits = ClassBitsOf(name);
    if (found.Contains(name) || (classBits & kItemClassMask) == 0 ||
        !ParseResourceName(name).accepted) {
      continue;
    }
    KeepIfFilled(made, [&](IvqSysPropertyBag4* bag) {
      items::WriteItemDefaults(bag);
      const HRESULT filled = FillMinimal(classBits, name, bag);
      if (SUCCEEDED(filled)) PutString(bag, TagAlias, entry.alias);
      return filled;
    });
  }
}

HRESULT CVisaSysExpertDriver::GetItemProperties(const wchar_t* name, IvqSysPropertyBag4* bag) {
  return CallAtBoundary([&]() -> HRESULT {
    if (bag == nullptr) return E_POINTER;
    return GetNarrowedItemProperties(name, zu::dsc::Narrow(name), bag);
  });
}

HRESULT CVisaSysExpertDriver::GetNarrowedItemProperties(const wchar_t* /*name*/,
                                                        const std::string& narrow,
                                                        IvqSysPropertyBag4* bag) {
  return CallAtBoundary([&]() -> HRESULT {
    if (bag == nullptr) return E_POINTER;
    ItemAddresses addresses;
    HRESULT filled = S_OK;
    {
      ScopedConfigLock lock = LockForReading();
      filled = ResultOrThrownCode([&] { return FillItemProperties(narrow, bag, true, addresses); });
    }
    addresses.Complete();
    if (SUCCEEDED(filled) || filled == E_OUTOFMEMORY || !BagHas(bag, TagAlias)) return filled;
    // Known by its alias only: describe it from its name (not for want of memory, which
    // would describe it as less than it is).
    const HRESULT minimal = FillMinimal(ClassBitsOf(narrow), narrow, bag);
    return FAILED(minimal) ? minimal : S_OK;
  });
}

// A failure to describe an item known by its alias alone (no memory included) leaves it out.
HRESULT CVisaSysExpertDriver::FillMinimal(uint32_t classBits, const std::string& name,
                                          IvqSysPropertyBag4* bag) {
  return CallAtBoundary([&] { return items::FillMinimalFromName(classBits, name, bag); });
}

const VisaConfigRsrcEntry* CVisaSysExpertDriver::RecordOf(const std::string& name) const {
  const int32_t index = FindRecord(name, false);
  return index >= 0 ? &rsrcTable.entries[index] : nullptr;
}

HRESULT CVisaSysExpertDriver::FillItemProperties(const std::string& name,
                                                 IvqSysPropertyBag4* bag, bool checkExists,
                                                 ItemAddresses& addresses) {
  return FillItemProperties(name, ParseResourceName(name), bag, checkExists, addresses);
}

HRESULT CVisaSysExpertDriver::FillItemProperties(const std::string& name,
                                                 const ParsedRsrcName& parsed,
                                                 IvqSysPropertyBag4* bag, bool checkExists,
                                                 ItemAddresses& addresses) {
  if (!parsed.accepted) return VQ_E_RESOURCE_NOT_ACCESSIBLE;
  // The item's own values first, the defaults where it has none after, whether the fill
  // succeeds or ends with a code: each tag is written once.
  const HRESULT filled =
      ResultOrThrownCode([&] { return FillAcceptedItem(name, parsed, bag, checkExists, addresses); });
  items::CompleteItemDefaults(bag);
  return filled;
}

HRESULT CVisaSysExpertDriver::FillAcceptedItem(const std::string& name,
                                               const ParsedRsrcName& parsed,
                                               IvqSysPropertyBag4* bag, bool checkExists,
                                               ItemAddresses& addresses) {
  if (!parsed.alias.empty()) PutString(bag, TagAlias, parsed.alias);
  if (!EqualNoCaseAscii(parsed.alias, name)) PutString(bag, TagResourceName, name);

  const VisaConfigRsrcEntry* record = RecordOf(name);
  const bool isStatic = record != nullptr && record->isStatic != 0;
  PutBool(bag, TagStatic, isStatic);
  PutBool(bag, TagDeletable, isStatic || parsed.intfType == VI_INTF_TCPIP);

  if (parsed.intfType == VI_INTF_GPIB) {
    // GPIB instruments are never opened: addressing one can disturb a running bus.
    if (checkExists && !VisaFinds(parsed.expandedName)) return VQ_E_RESOURCE_NOT_ACCESSIBLE;
    items::FillGpibInstrument(parsed.expandedName, items::GpibAddressOf(parsed.expandedName),
                              bag);
    return S_OK;
  }

  VisaHandle session;
  const ViStatus opened = OpenSession(rmSession, name.c_str(), VI_LOAD_CONFIG, &session);
  // One item asked for by name is not described as absent for want of memory; a list
  // describes it from its name, as any item that cannot be opened.
  if (checkExists) ThrowIfOutOfMemory(opened);
  if (opened >= 0) {
    const items::RecordLookup recordOf = [this](const std::string& n) { return RecordOf(n); };
    return items::FillFromSession(session.get(), recordOf, bag);
  }
  if (opened != VI_ERROR_RSRC_BUSY && checkExists && !VisaFinds(parsed.expandedName)) {
    return VQ_E_RESOURCE_NOT_ACCESSIBLE;
  }
  items::FillFromName(parsed.expandedName, parsed.intfType, opened, record, addresses, bag);
  return S_OK;
}
