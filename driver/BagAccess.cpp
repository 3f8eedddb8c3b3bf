#include "driver/BagAccess.h"

#include "driver/PropertyTags.h"
#include "foundation/text/WideCopy.h"
#include "zuvisa/Result.h"

namespace zu::driver {

void PutString(IvqSysPropertyBag* bag, PropertyTag tag, const std::string& value) {
  ThrowIfFailed(bag->SetString(tag, zu::dsc::WideCopy(value).c_str()));
}

void PutStringIfAbsent(IvqSysPropertyBag* bag, PropertyTag tag, const std::string& value) {
  if (!BagHas(bag, tag)) PutString(bag, tag, value);
}

HRESULT ReadULong(IvqSysPropertyBag* bag, PropertyTag tag, uint32_t* value) {
  uint32_t read = 0;
  const HRESULT result = bag->GetULong(tag, &read);
  if (result >= 0) *value = read;
  return result;
}

HRESULT ReadInterfaceKind(IvqSysPropertyBag* bag, int64_t* kind) {
  uint32_t unsignedKind = 0;
  HRESULT result = bag->GetULong(TagInterfaceKind, &unsignedKind);
  if (SUCCEEDED(result)) {
    *kind = unsignedKind;
    return result;
  }
  if (result != VQ_E_PROPERTY_TYPE_MISMATCH) return result;
  int32_t signedKind = 0;
  result = bag->GetLong(TagInterfaceKind, &signedKind);
  if (SUCCEEDED(result)) *kind = signedKind;
  return result;
}

HRESULT ReadBool(IvqSysPropertyBag* bag, PropertyTag tag, bool* value) {
  int32_t read = 0;
  const HRESULT result = bag->GetBool(tag, &read);
  if (result >= 0) *value = read != 0;
  return result;
}

HRESULT ReadString(IvqSysPropertyBag* bag, PropertyTag tag, std::string* value) {
  CzuBStr read;
  const HRESULT result = bag->GetString(tag, &read);
  if (result >= 0) *value = zu::dsc::Narrow(read.get());
  return result;
}

}  // namespace zu::driver
