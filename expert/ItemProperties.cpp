#include "expert/ItemProperties.h"

#include <string>

#include "driver/IdentificationText.h"
#include "driver/PropertyTags.h"
#include "expert/objmodel/BoundaryCall.h"
#include "foundation/text/WideText.h"

using zu::objmodel::ThrowIfFailed;

namespace zu::expert {

bool IsShowableGpibName(const std::string& name, GpibNameFields* fields) {
  *fields = GpibNameFields{};
  return ParseGpibName(name.c_str(), fields) == 0 && fields->isInterface == 0;
}

void WriteCacheItemDefaults(IvqSysPropertyBag4* bag) {
  ThrowIfFailed(bag->SetLong(Tag101C, 1));
  ThrowIfFailed(bag->SetULong(Tag1037, kTag1037Default));
  ThrowIfFailed(bag->SetLong(Tag102A, 1));
  ThrowIfFailed(bag->SetBool(Tag1054, 1));
  ThrowIfFailed(bag->SetBool(TagIsBackplane, 0));
  ThrowIfFailed(bag->SetBool(TagIsDevice, 0));
  ThrowIfFailed(bag->SetLong(TagPresent, 0));
  ThrowIfFailed(bag->SetString(TagManufacturerName, L""));
  ThrowIfFailed(bag->SetString(TagModelName, L""));
  ThrowIfFailed(bag->SetULong(TagModelNumber, 0));
  ThrowIfFailed(bag->SetString(TagSerialNumber, L""));
  ThrowIfFailed(bag->SetBool(TagIsQuendrixProduct, 0));
}

void WriteGpibProperties(IvqSysPropertyBag4* bag, const std::wstring& name,
                         const GpibNameFields& fields) {
  if (bag->HasTag(TagGpibPrimaryAddress) == S_OK) return;
  ThrowIfFailed(bag->SetString(TagResourceName, name.c_str()));
  ThrowIfFailed(bag->SetBool(TagStatic, 0));
  ThrowIfFailed(bag->SetBool(TagDeletable, 0));
  ThrowIfFailed(bag->SetLong(TagPresent, 1));
  ThrowIfFailed(bag->SetBool(TagIsDevice, 1));
  ThrowIfFailed(bag->SetULong(TagInterfaceKind, kInterfaceKindGpib));
  const std::wstring parent = L"GPIB" + std::to_wstring(fields.board);
  ThrowIfFailed(bag->SetString(TagParentName, parent.c_str()));
  ThrowIfFailed(bag->SetLong(TagGpibPrimaryAddress, fields.primary));
  ThrowIfFailed(bag->SetLong(TagGpibSecondaryAddress,
                             fields.secondary == 0xFFFF ? -1 : int32_t{fields.secondary}));
}

void WriteIdentificationProperties(IvqSysPropertyBag4* bag, const RsrcIdentification& record) {
  int32_t present = 0;
  if (FAILED(bag->GetLong(TagPresent, &present)) || present != 1 || record.IsEmpty()) return;
  ThrowIfFailed(bag->SetString(TagManufacturerName, dsc::Widen(record.manufacturer).c_str()));
  ThrowIfFailed(bag->SetString(TagModelName, dsc::Widen(record.model).c_str()));
  ThrowIfFailed(bag->SetULong(TagModelNumber, driver::ModelNumberFromName(record.model)));
  ThrowIfFailed(bag->SetString(TagSerialNumber, dsc::Widen(record.serialNum).c_str()));
  ThrowIfFailed(bag->SetString(TagFirmwareRevision, dsc::Widen(record.firmwareRev).c_str()));
}

bool ReadString(IvqSysPropertyBag* bag, PropertyTag tag, std::wstring* value) {
  CzuBStr text;
  const HRESULT read = bag->GetString(tag, &text);
  if (read == VQ_E_PROPERTY_NOT_FOUND || read == VQ_E_PROPERTY_TYPE_MISMATCH) return false;
  ThrowIfFailed(read);
  value->assign(text.IsNull() ? L"" : text.get(), text.Length());
  return true;
}

}  // namespace zu::expert
