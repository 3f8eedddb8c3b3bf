#include "driver/items/GpibItem.h"

#include "config/RsrcNameGrammar.h"
#include "driver/BagAccess.h"
#include "driver/PropertyTags.h"

namespace zu::driver::items {

GpibAddress GpibAddressOf(const std::string& expandedName) {
  GpibAddress address;
  if (ParseGpibInstrName(expandedName.c_str(), &address.board, &address.primary,
                         &address.secondary, nullptr) == 0 ||
      address.board >= 100) {
    return GpibAddress{};
  }
  return address;
}

void FillGpibInstrument(const std::string& name, const GpibAddress& address,
                        IvqSysPropertyBag4* bag) {
  if (BagHas(bag, TagGpibPrimaryAddress)) return;
  PutString(bag, TagResourceName, name);
  PutBool(bag, TagStatic, false);
  PutBool(bag, TagDeletable, false);
  PutLong(bag, TagPresent, 1);
  PutBool(bag, TagIsDevice, true);
  PutULong(bag, TagInterfaceKind, kInterfaceKindGpib);
  PutString(bag, TagParentName, "GPIB" + std::to_string(address.board));
  PutLong(bag, TagGpibPrimaryAddress, address.primary);
  PutLong(bag, TagGpibSecondaryAddress,
          address.secondary == 0xFFFF ? -1 : static_cast<int32_t>(address.secondary));
}

}  // namespace zu::driver::items
