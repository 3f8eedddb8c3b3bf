// USB items (INSTR and RAW): identification and ids from the session, or the ids and serial
// number that the resource name carries when the device cannot be opened.
#include <cstring>

#include "config/RsrcNameGrammar.h"
#include "driver/BagAccess.h"
#include "driver/DriverText.h"
#include "driver/IdentificationText.h"
#include "driver/MakerIds.h"
#include "driver/items/ItemKinds.h"
#include "driver/items/SessionReads.h"

namespace zu::driver::items {

HRESULT FillUsbFromSession(const SessionItem& item, IvqSysPropertyBag4* bag) {
  const ViSession session = item.session;
  FillIdentification(session, true, bag);
  PutBool(bag, TagIsQuendrixProduct,
          RequireAttribute<uint16_t>(session, VI_ATTR_MANF_ID) == kQuendrixUsbVendorId);
  PutULong(bag, TagUsbInterfaceNumber,
           static_cast<uint16_t>(RequireAttribute<int16_t>(session, VI_ATTR_USB_INTFC_NUM)));
  PutULong(bag, TagModelCode, RequireAttribute<uint16_t>(session, VI_ATTR_MODEL_CODE));
  PutULong(bag, TagManufacturerId, RequireAttribute<uint16_t>(session, VI_ATTR_MANF_ID));
  PutString(bag, TagSerialNumber,
            NormaliseSerialNumber(RequireText(session, VI_ATTR_USB_SERIAL_NUM)));
  if (item.classBits == kClassInstr) {
    PutBool(bag, TagIs4882Compliant,
            RequireAttribute<uint16_t>(session, VI_ATTR_4882_COMPLIANT) != 0);
  }
  return S_OK;
}

void FillUsbFromName(const NamedItem& item, IvqSysPropertyBag4* bag) {
  uint16_t board = 0, vendor = 0, product = 0;
  uint8_t interfaceNumber = 0;
  char serial[kUsbSerialBufferSize] = {};
  if (ParseUsbName(item.expandedName.c_str(), &board, &vendor, &product, &interfaceNumber,
                   serial) == 0) {
    return;
  }
  PutULong(bag, TagInterfaceKind, kInterfaceKindUsb);
  PutBool(bag, TagIsQuendrixProduct, vendor == kQuendrixUsbVendorId);
  PutULong(bag, TagManufacturerId, vendor);
  PutULong(bag, TagModelCode, product);
  PutULong(bag, TagUsbInterfaceNumber, interfaceNumber);
  // Serial numbers the library makes up for devices without one are no serial numbers.
  if (std::strncmp(serial, "ZU-VISA", 7) != 0) {
    PutString(bag, TagSerialNumber, NormaliseSerialNumber(serial));
  }
}

}  // namespace zu::driver::items
