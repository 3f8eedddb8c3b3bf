// What the expert itself writes into and reads from item bags: the identification that the
// resource identification cache holds and the interface kind of a request. Which GPIB
// instruments that only the cache knows it shows, the item model says
// (driver/items/GpibItem.h).
//
// Bag writes that fail are thrown as their code (a long); std::bad_alloc as usual.
// Thread-safety: free functions; a bag serialises its own calls.
#pragma once

#include <cstdint>
#include <string>

#include "driver/BagAccess.h"
#include "rsrcidcache/RsrcIdentification.h"
#include "zuvisa/PropertyBag.h"

namespace zu::expert {

// Names the host's export of an item with the expert it came from.
inline constexpr PropertyTag TagExpertName = 0x101E000u;
// The firmware revision an instrument reported (from the cache only).
inline constexpr PropertyTag TagFirmwareRevision = 0x102F000u;

// Manufacturer, model, model number, serial number and firmware revision from `record`,
// written only to an item present now (TagPresent 1) and only when the record has any text.
void WriteIdentificationProperties(IvqSysPropertyBag4* bag, const RsrcIdentification& record);

using zu::driver::ReadInterfaceKind;

// The bag's string `tag` as a wide string; false when the bag has no string of that tag.
// Other failures of the bag (no memory for the copy) are thrown as their code.
bool ReadStringIfPresent(IvqSysPropertyBag* bag, PropertyTag tag, std::wstring* value);

}  // namespace zu::expert
