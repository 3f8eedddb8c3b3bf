// Changes of items: aliases, serial settings, configured resources.

#include "driver/CVisaSysExpertDriver.h"

HRESULT CVisaSysExpertDriver::SetItemAlias(const wchar_t*, const wchar_t*, uint32_t, int32_t*,
                                           CzuBStr*) {
  return E_NOTIMPL;
}
HRESULT CVisaSysExpertDriver::ApplySerialSettings(const wchar_t*, IvqSysPropertyBag*, CzuBStr*) {
  return E_NOTIMPL;
}
HRESULT CVisaSysExpertDriver::ModifyItem(const wchar_t*, IvqSysPropertyBag*, int32_t* result) {
  if (result != nullptr) *result = 0;
  return E_NOTIMPL;
}
HRESULT CVisaSysExpertDriver::ValidateNewItem(IvqSysPropertyBag*, IvqSysEnumPropertyTag** tags,
                                              int32_t*) {
  if (tags != nullptr) *tags = nullptr;
  return E_NOTIMPL;
}
HRESULT CVisaSysExpertDriver::CreateItem(IvqSysPropertyBag*, IvqSysPropertyBag4** item) {
  if (item != nullptr) *item = nullptr;
  return E_NOTIMPL;
}
HRESULT CVisaSysExpertDriver::DeleteItem(const wchar_t*, int32_t) { return E_NOTIMPL; }
