#include "expert/ItemProperties.h"

#include <string>

#include "driver/IdentificationText.h"
#include "driver/PropertyTags.h"
#include "expert/objmodel/BoundaryCall.h"
#include "foundation/text/WideCopy.h"
#include "rules/WideText.h"

using zu::objmodel::ThrowIfFailed;

namespace zu::expert {

void WriteIdentificationProperties(IvqSysPropertyBag4* bag, const RsrcIdentification& record) {
  int32_t present = 0;
  if (FAILED(bag->GetLong(TagPresent, &present)) || present != 1 || record.IsEmpty()) return;
  ThrowIfFailed(bag->SetString(TagManufacturerName, dsc::WideCopy(record.manufacturer).c_str()));
  ThrowIfFailed(bag->SetString(TagModelName, dsc::WideCopy(record.model).c_str()));
  ThrowIfFailed(bag->SetULong(TagModelNumber, driver::ModelNumberFromName(record.model)));
  ThrowIfFailed(bag->SetString(TagSerialNumber, dsc::WideCopy(record.serialNum).c_str()));
  ThrowIfFailed(bag->SetString(TagFirmwareRevision, dsc::WideCopy(record.firmwareRev).c_str()));
}

bool ReadStringIfPresent(IvqSysPropertyBag* bag, PropertyTag tag, std::wstring* value) {
  CzuBStr text;
  const HRESULT read = bag->GetString(tag, &text);
  if (read == VQ_E_PROPERTY_NOT_FOUND || read == VQ_E_PROPERTY_TYPE_MISMATCH) return false;
  ThrowIfFailed(read);
  value->assign(text.IsNull() ? L"" : text.get(), text.Length());
  return true;
}

}  // namespace zu::expert
