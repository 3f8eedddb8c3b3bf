/*
 * Keeps one list of default properties for two ways of writing it, where the caller's `put`
 * decides tag by tag whether the deferred write runs.
 */
#include "driver/items/ItemDefaults.h"

#include "driver/BagAccess.h"
#include "driver/PropertyTags.h"

namespace zu::driver::items {

namespace {

// Writes each default through `put(tag, write)`, which decides whether to call `write`.
template <class Put>
void ForEachDefault(IvqSysPropertyBag4* bag, Put&& put) {
  // Each line names its tag twice, for the check and for the write. The two must agree, or
  // CompleteItemDefaults would test one tag and write another.
  put(Tag101C, [&] { PutLong(bag, Tag101C, 1); });
  put(Tag1037, [&] { PutULong(bag, Tag1037, kTag1037Default); });
  put(Tag102A, [&] { PutLong(bag, Tag102A, 1); });
  put(Tag1054, [&] { PutBool(bag, Tag1054, true); });
  put(TagIsBackplane, [&] { PutBool(bag, TagIsBackplane, false); });
  put(TagIsDevice, [&] { PutBool(bag, TagIsDevice, false); });
  put(TagPresent, [&] { PutLong(bag, TagPresent, 0); });
  put(TagManufacturerName, [&] { PutString(bag, TagManufacturerName, ""); });
  put(TagModelName, [&] { PutString(bag, TagModelName, ""); });
  put(TagModelNumber, [&] { PutULong(bag, TagModelNumber, 0); });
  put(TagSerialNumber, [&] { PutString(bag, TagSerialNumber, ""); });
  put(TagIsQuendrixProduct, [&] { PutBool(bag, TagIsQuendrixProduct, false); });
}

}  // namespace

void WriteItemDefaults(IvqSysPropertyBag4* bag) {
  // Writes without looking at the bag, so it belongs before a fill: run afterwards, it would write
  // TagPresent 0 over a 1.
  ForEachDefault(bag, [](PropertyTag, auto&& write) { write(); });
}

void CompleteItemDefaults(IvqSysPropertyBag4* bag) {
  ForEachDefault(bag, [&](PropertyTag tag, auto&& write) {
    if (!BagHas(bag, tag)) write();
  });
}

}  // namespace zu::driver::items
