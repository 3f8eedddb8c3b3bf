#include "driver/items/ItemDefaults.h"

#include "driver/BagAccess.h"
#include "driver/PropertyTags.h"

namespace zu::driver::items {

void WriteItemDefaults(IvqSysPropertyBag4* bag) {
  PutLong(bag, Tag101C, 1);
  PutULong(bag, Tag1037, kTag1037Default);
  PutLong(bag, Tag102A, 1);
  PutBool(bag, Tag1054, true);
  PutBool(bag, TagIsBackplane, false);
  PutBool(bag, TagIsDevice, false);
  PutLong(bag, TagPresent, 0);
  PutString(bag, TagManufacturerName, "");
  PutString(bag, TagModelName, "");
  PutULong(bag, TagModelNumber, 0);
  PutString(bag, TagSerialNumber, "");
  PutBool(bag, TagIsQuendrixProduct, false);
}

}  // namespace zu::driver::items
