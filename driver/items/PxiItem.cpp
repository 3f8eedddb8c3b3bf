// PXI items: instruments with their place on the bus and in the chassis, and chassis
// (backplanes) with their number.
#include "driver/BagAccess.h"
#include "driver/DriverText.h"
#include "driver/MakerIds.h"
#include "driver/items/ItemKinds.h"
#include "driver/items/SessionReads.h"

namespace zu::driver::items {

// Failure leaves in two ways: required attributes throw E_FAIL as a long, while an unreadable slot
// returns it. Properties written before that stay in the bag.
HRESULT FillPxiInstrumentFromSession(const SessionItem& item, IvqSysPropertyBag4* bag) {
  const ViSession session = item.session;
  FillIdentification(session, true, bag);
  PutBool(bag, TagIsQuendrixProduct,
          RequireAttribute<uint16_t>(session, VI_ATTR_MANF_ID) == kQuendrixPciVendorId);
  int16_t slot = -1;
  const ViStatus slotRead = ReadAttribute(session, VI_ATTR_SLOT, &slot);
  // An unsupported attribute means that the instrument has no slot to tell, reported as -1. Other
  // errors end the fill.
  if (slotRead == VI_ERROR_NSUP_ATTR) {
    slot = -1;
  } else if (slotRead < 0) {
    return E_FAIL;
  }
  PutLong(bag, TagSlot, slot);
  int16_t chassis = -1;
  // The chassis is optional: on failure -1 becomes an empty parent name. Chassis 2 gives "PXI2",
  // the same text that the backplane fill writes as TagBackplaneName, so both must go through
  // ChassisName.
  if (ReadAttribute(session, VI_ATTR_PXI_CHASSIS, &chassis) < 0) chassis = -1;
  PutString(bag, TagParentName, ChassisName(chassis));
  PutULong(bag, TagModelCode, RequireAttribute<uint16_t>(session, VI_ATTR_MODEL_CODE));
  PutULong(bag, TagManufacturerId, RequireAttribute<uint16_t>(session, VI_ATTR_MANF_ID));
  PutULong(bag, TagPxiBus, RequireAttribute<uint16_t>(session, VI_ATTR_PXI_BUS_NUM));
  PutULong(bag, TagPxiDevice, RequireAttribute<uint16_t>(session, VI_ATTR_PXI_DEV_NUM));
  PutULong(bag, TagPxiFunction, RequireAttribute<uint16_t>(session, VI_ATTR_PXI_FUNC_NUM));
  PutLong(bag, TagPxiLinkWidth, RequireAttribute<int16_t>(session, VI_ATTR_PXI_ACTUAL_LWIDTH));
  PutLong(bag, TagPxiMaxLinkWidth, RequireAttribute<int16_t>(session, VI_ATTR_PXI_MAX_LWIDTH));
  PutBool(bag, Tag400B, RequireAttribute<uint16_t>(session, VI_ATTR_VENDOR_PXI_FLAG) != 0);
  PutLong(bag, Tag1048, -1);
  PutString(bag, Tag1075, "");
  PutLong(bag, Tag1079, -1);
  PutULong(bag, Tag107A, 0);
  return S_OK;
}

HRESULT FillPxiBackplaneFromSession(const SessionItem& item, IvqSysPropertyBag4* bag) {
  // Required here, unlike for an instrument, because the number is all that names the backplane.
  const int16_t chassis = RequireAttribute<int16_t>(item.session, VI_ATTR_PXI_CHASSIS);
  PutString(bag, TagBackplaneName, ChassisName(chassis));
  PutLong(bag, Tag100C, -1);
  // Goes by the manufacturer name that FillFromSession has read, in any letter case; instruments
  // are judged by their numeric id.
  PutBool(bag, TagIsQuendrixProduct, EqualNoCaseAscii(item.manufacturer, kQuendrixManufacturerName));
  PutLong(bag, Tag103B, 1);
  return S_OK;
}

}  // namespace zu::driver::items
