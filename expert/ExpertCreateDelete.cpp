// Creating and removing resources, and the expert's part in the host's import and export.
#include <string>

#include "driver/PropertyTags.h"
#include "expert/CVisaSysExpert.h"
#include "expert/ItemProperties.h"
#include "expert/objmodel/BoundaryCall.h"
#include "expert/objmodel/Enumerators.h"
#include "rules/CaseRules.h"

using zu::objmodel::CallAtBoundary;

namespace {

bool IsOwnExpertName(const std::wstring& text) {
  return zu::text::MatchesLowerCaseWide(text, CVisaSysExpert::kInternalName);
}

}  // namespace

HRESULT CVisaSysExpert::ValidateNewItemRequest(IvqSysPropertyBag* request,
                                               IvqSysEnumPropertyTag** tags, int32_t* third) {
  // The outputs are cleared before the arguments are checked, so a caller finds null and 0 even
  // after E_POINTER or ZUVISA_E_NOT_INITIALIZED.
  if (tags != nullptr) *tags = nullptr;
  if (third != nullptr) *third = 0;
  if (request == nullptr || tags == nullptr || third == nullptr) return E_POINTER;
  if (!driver) return ZUVISA_E_NOT_INITIALIZED;
  return CallAtBoundary([&] { return driver->ValidateNewItem(request, tags, third); });
}

HRESULT CVisaSysExpert::CreateNewItem(IvqSysPropertyBag* request, int32_t* status,
                                      IvqSysPropertyBag4** item) {
  if (status != nullptr) *status = 0;
  if (item != nullptr) *item = nullptr;
  // status may be null, unlike request and item. It stays 0, and the outcome is carried by the
  // return value.
  if (request == nullptr || item == nullptr) return E_POINTER;
  if (!driver) return ZUVISA_E_NOT_INITIALIZED;
  return CallAtBoundary([&] { return driver->CreateItem(request, item); });
}

HRESULT CVisaSysExpert::RemoveItem(const wchar_t* name, int32_t mode, int32_t* out1,
                                   int32_t* out2) {
  if (out1 != nullptr) *out1 = 0;
  if (out2 != nullptr) *out2 = 0;
  if (name == nullptr) return E_POINTER;
  if (!driver) return ZUVISA_E_NOT_INITIALIZED;
  // The driver gets only the name and the mode; out1 and out2 keep the 0 stored above.
  return CallAtBoundary([&] { return driver->DeleteItem(name, mode); });
}

// Needs no driver, so it also answers before Initialize. The list is the same for each item.
HRESULT CVisaSysExpert::GetExportTags(void*, IvqSysEnumPropertyTag** tags) {
  if (tags == nullptr) return E_POINTER;
  *tags = nullptr;
  return CallAtBoundary([&] {
    // The serial settings are all that an exported item needs to be set up again.
    *tags = zu::objmodel::CreatePropertyTagEnumerator(
        {TagBaudRate, TagDataBits, TagParity, TagStopBits, TagFlowControl});
    return S_OK;
  });
}

HRESULT CVisaSysExpert::PrepareImport(IvqSysPropertyBag* item, int32_t* result, int32_t,
                                      int32_t* needsChange) {
  if (result != nullptr) *result = 0;
  if (needsChange != nullptr) *needsChange = 0;
  if (item == nullptr || result == nullptr || needsChange == nullptr) return E_POINTER;
  if (!driver) return ZUVISA_E_NOT_INITIALIZED;
  return CallAtBoundary([&] {
    // An item without an expert name is treated like another expert's: the call succeeds, both
    // outputs stay 0 and the driver is not asked.
    std::wstring expertName;
    if (!zu::expert::ReadStringIfPresent(item, zu::expert::TagExpertName, &expertName) ||
        !IsOwnExpertName(expertName)) {
      return S_OK;  // another expert's item
    }
    // The driver writes its answer to *result; needsChange is decided here from the item alone.
    driver->PrepareImportItem(item, result);
    int32_t isDevice = 0;
    int64_t kind = 0;
    // If either property cannot be read, needsChange stays 0 and the call still succeeds. Only a
    // TCPIP item marked as a device sets it.
    if (SUCCEEDED(item->GetBool(TagIsDevice, &isDevice)) &&
        SUCCEEDED(zu::expert::ReadInterfaceKind(item, &kind)) && isDevice == 1 &&
        kind == kInterfaceKindTcpip) {
      *needsChange = 1;
    }
    return S_OK;
  });
}

// An import is an ordinary change of the named item: ApplyItemChange checks the pointers and the
// driver and clears *result, so only status is handled here.
HRESULT CVisaSysExpert::ImportItem(const wchar_t* name, IvqSysPropertyBag* item, int32_t* result,
                                   int32_t* status) {
  if (status != nullptr) *status = 0;
  return ApplyItemChange(name, item, result);
}
