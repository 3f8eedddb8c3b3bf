#include "expert/ItemProperties.h"

#include <cwctype>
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

driver::items::GpibAddress GpibAddressOf(const GpibNameFields& fields) {
  driver::items::GpibAddress address;
  address.board = fields.board;
  address.primary = fields.primary;
  address.secondary = fields.secondary;
  return address;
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

bool IsValidAliasText(const wchar_t* alias) {
  size_t length = 0;
  for (const wchar_t* c = alias; *c != L'\0'; ++c) {
    if (++length > 80) return false;
    if (!std::iswalnum(static_cast<wint_t>(*c)) && *c != L'-' && *c != L'_') return false;
  }
  return true;
}

bool SameNameIgnoringCase(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::towupper(static_cast<wint_t>(a[i])) != std::towupper(static_cast<wint_t>(b[i]))) {
      return false;
    }
  }
  return true;
}

std::wstring NameKeyIgnoringCase(const std::wstring& name) {
  std::wstring key(name);
  for (wchar_t& c : key) c = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
  return key;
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
