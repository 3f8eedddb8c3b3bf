// VXI and GPIB-VXI items: instruments with their slot and mainframe, and mainframes
// (backplanes), which are named by their resource name.
#include <cstdio>

#include "driver/BagAccess.h"
#include "driver/MakerIds.h"
#include "driver/items/ItemKinds.h"
#include "driver/items/SessionReads.h"

namespace zu::driver::items {

namespace {

// "VXI0::0::BACKPLANE" or "GPIB-VXI0::0::BACKPLANE": the mainframe of an instrument; "" for
// a negative logical address.
std::string MainframeName(uint16_t intfType, uint16_t intfNum, int16_t mainframe) {
  if (mainframe < 0) return std::string();
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%s%u::%d::BACKPLANE",
                intfType == VI_INTF_VXI ? "VXI" : "GPIB-VXI", static_cast<unsigned>(intfNum),
                static_cast<int>(mainframe));
  return buffer;
}

}  // namespace

HRESULT FillVxiInstrumentFromSession(const SessionItem& item, IvqSysPropertyBag4* bag) {
  const ViSession session = item.session;
  FillIdentification(session, true, bag);
  uint16_t manufacturer = 0;
  if (ReadAttribute(session, VI_ATTR_MANF_ID, &manufacturer) >= 0) {
    PutULong(bag, TagManufacturerId, manufacturer);
    PutBool(bag, TagIsQuendrixProduct, manufacturer == kQuendrixVxiManufacturerId);
  }
  int16_t slot = -1;
  if (ReadAttribute(session, VI_ATTR_SLOT, &slot) < 0) slot = -1;
  PutLong(bag, TagSlot, slot);
  const int16_t mainframe = RequireAttribute<int16_t>(session, VI_ATTR_MAINFRAME_LA);
  const uint16_t intfNum = RequireAttribute<uint16_t>(session, VI_ATTR_INTF_NUM);
  PutString(bag, TagParentName, MainframeName(item.intfType, intfNum, mainframe));
  PutULong(bag, TagModelCode, RequireAttribute<uint16_t>(session, VI_ATTR_MODEL_CODE));
  PutString(bag, Tag1075, "");
  PutULong(bag, Tag107A, 0);
  return S_OK;
}

HRESULT FillVxiBackplaneFromSession(const SessionItem& item, IvqSysPropertyBag4* bag) {
  PutString(bag, TagBackplaneName, item.rsrcName);
  PutLong(bag, Tag100C, -1);
  PutLong(bag, Tag103B, 0);
  return S_OK;
}

}  // namespace zu::driver::items
