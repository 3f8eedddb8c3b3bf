#include "driver/BagAccess.h"

#include "foundation/text/WideText.h"

namespace zu::driver {

void PutString(IvqSysPropertyBag* bag, PropertyTag tag, const std::string& value) {
  ThrowIfFailed(bag->SetString(tag, zu::dsc::Widen(value).c_str()));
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
