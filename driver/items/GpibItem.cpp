/*
 * Describes GPIB instruments from their names alone: a parser turns the name into board, primary
 * and secondary address, and the fill writes them to the bag without a session.
 */
#include "driver/items/GpibItem.h"

#include "config/GpibNameParser.h"
#include "config/RsrcNameGrammar.h"
#include "driver/BagAccess.h"
#include "driver/PropertyTags.h"

namespace zu::driver::items {

GpibAddress GpibAddressOf(const std::string& expandedName) {
  GpibAddress address;
  if (ParseGpibInstrName(expandedName.c_str(), &address.board, &address.primary,
                         &address.secondary, nullptr) == 0 ||
      address.board >= 100) {
    // A fresh value drops whatever the parser left in `address`.
    return GpibAddress{};
  }
  return address;
}

bool IsShowableGpibInstrument(const std::string& name, GpibAddress* address) {
  GpibNameFields fields;
  // Success is 0 here, while ParseGpibInstrName above returns 0 for failure. *address stays
  // untouched on false.
  if (ParseGpibName(name.c_str(), &fields) != 0 || fields.isInterface != 0) return false;
  address->board = fields.board;
  address->primary = fields.primary;
  address->secondary = fields.secondary;
  return true;
}

void FillGpibInstrument(const std::string& name, const GpibAddress& address,
                        IvqSysPropertyBag4* bag) {
  // The primary address marks a filled bag. It is written near the end, so a fill that threw
  // earlier can be repeated.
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
