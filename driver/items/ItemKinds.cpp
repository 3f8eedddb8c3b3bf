/*
 * Chooses the fills of an item from one constant table and writes the properties that its kinds
 * share. An open session or a failed open selects the row by interface type, an alias record alone
 * by the first three letters of the name. The shared properties go into the bag first and the
 * kind's own fill runs last, so a failure can leave a partly filled bag.
 */
#include "driver/items/ItemKinds.h"

#include <cstdio>

#include "driver/BagAccess.h"
#include "driver/DriverText.h"
#include "driver/IdentificationText.h"
#include "driver/items/SessionReads.h"

namespace zu::driver::items {

namespace {

// Placeholder for device rows. It does not reach a bag, since backplaneKind is written only for
// backplanes.
constexpr BackplaneKind kNoBackplane = static_cast<BackplaneKind>(0);

// The backend table of the item model. GPIB instruments are described from their names
// (GpibItem.h); GPIB-VXI names start like GPIB ones, so only the GPIB row has that prefix.
const ItemKind kItemKinds[] = {
    {VI_INTF_ASRL, false, kInterfaceKindSerial, kNoBackplane, "ASR", FillSerialFromSession,
     FillSerialFromConfiguration, FillSerialMinimal},
    {VI_INTF_GPIB, false, kInterfaceKindGpib, kNoBackplane, "GPI", nullptr, nullptr, nullptr},
    {VI_INTF_PXI, false, kInterfaceKindPxi, kNoBackplane, "PXI", FillPxiInstrumentFromSession,
     nullptr, nullptr},
    {VI_INTF_TCPIP, false, kInterfaceKindTcpip, kNoBackplane, "TCP", FillTcpipFromSession,
     FillTcpipFromName, nullptr},
    {VI_INTF_USB, false, kInterfaceKindUsb, kNoBackplane, "USB", FillUsbFromSession,
     FillUsbFromName, nullptr},
    {VI_INTF_VXI, false, kInterfaceKindVxi, kNoBackplane, "VXI", FillVxiInstrumentFromSession,
     nullptr, nullptr},
    {VI_INTF_GPIB_VXI, false, kInterfaceKindVxi, kNoBackplane, nullptr,
     FillVxiInstrumentFromSession, nullptr, nullptr},
    {VI_INTF_PXI, true, kInterfaceKindBackplane, kBackplaneKindPxi, "PXI",
     FillPxiBackplaneFromSession, nullptr, nullptr},
    {VI_INTF_VXI, true, kInterfaceKindBackplane, kBackplaneKindVxi, "VXI",
     FillVxiBackplaneFromSession, nullptr, nullptr},
    {VI_INTF_GPIB_VXI, true, kInterfaceKindBackplane, kBackplaneKindVxi, nullptr,
     FillVxiBackplaneFromSession, nullptr, nullptr},
};

}  // namespace

// Each pair of type and class occurs once in the table, so the order of the rows does not matter
// here.
const ItemKind* FindItemKind(uint16_t intfType, bool backplane) {
  for (const ItemKind& kind : kItemKinds) {
    if (kind.intfType == intfType && kind.backplane == backplane) return &kind;
  }
  return nullptr;
}

const ItemKind* FindItemKindByPrefix(const std::string& name, bool backplane) {
  // "tcpip0::host" gives "TCP". A name shorter than three letters is taken whole and matches no
  // row.
  const std::string prefix = ToUpperAscii(name.substr(0, 3));
  for (const ItemKind& kind : kItemKinds) {
    // The null check must come before the comparison, because a std::string cannot be compared
    // with a null pointer.
    if (kind.backplane == backplane && kind.namePrefix != nullptr && prefix == kind.namePrefix) {
      return &kind;
    }
  }
  return nullptr;
}

std::string FillIdentification(ViObject session, bool required, IvqSysPropertyBag4* bag) {
  const auto text = [&](ViAttr attribute) {
    return required ? RequireText(session, attribute) : OptionalText(session, attribute);
  };
  // Both texts are read before the first write, so a required name that cannot be read throws with
  // none of the three properties written.
  std::string manufacturer = text(VI_ATTR_MANF_NAME);
  const std::string model = text(VI_ATTR_MODEL_NAME);
  PutString(bag, TagManufacturerName, manufacturer);
  PutString(bag, TagModelName, model);
  PutULong(bag, TagModelNumber, ModelNumberFromName(model));
  return manufacturer;
}

std::string ChassisName(int16_t chassis) {
  if (chassis < 0) return std::string();
  // The longest result, "PXI32767", needs 9 bytes with its terminator.
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "PXI%d", chassis);
  return buffer;
}

HRESULT FillFromSession(ViSession session, const RecordLookup& recordOf,
                        IvqSysPropertyBag4* bag) {
  // Written before anything is read: an open session already proves presence, and the value stays
  // in the bag even if E_FAIL follows.
  PutLong(bag, TagPresent, 1);
  uint16_t intfType = 0;
  std::string rsrcName;
  if (ReadAttribute(session, VI_ATTR_INTF_TYPE, &intfType) < 0 ||
      ReadText(session, VI_ATTR_RSRC_NAME, &rsrcName) < 0) {
    return E_FAIL;
  }
  // A name that the caller has put in the bag wins over the library's own; the class and the kind
  // still follow from rsrcName.
  PutStringIfAbsent(bag, TagResourceName, rsrcName);
  if (!BagHas(bag, TagAlias)) PutString(bag, TagAlias, OptionalText(session, VI_ATTR_VENDOR_ALIAS));
  const uint32_t classBits = ClassBitsOf(rsrcName);
  const bool backplane = classBits == kClassBackplane;
  PutBool(bag, backplane ? TagIsBackplane : TagIsDevice, true);
  // Backplanes get their identification here, with unreadable names left empty, and their fill
  // receives the manufacturer. Device fills read their own.
  const std::string manufacturer =
      backplane ? FillIdentification(session, false, bag) : std::string();
  const ItemKind* kind = FindItemKind(intfType, backplane);
  // The GPIB row has no session fill, so an open GPIB instrument ends here as well.
  if (kind == nullptr || kind->fromSession == nullptr) return E_FAIL;
  PutULong(bag, TagInterfaceKind, kind->interfaceKind);
  if (backplane) PutULong(bag, TagBackplaneKind, kind->backplaneKind);
  // SessionItem refers to the local strings and to recordOf, so a fill must not keep it after
  // returning.
  return kind->fromSession(SessionItem{session, intfType, classBits, rsrcName, manufacturer, recordOf}, bag);
}

void FillFromName(const std::string& expandedName, uint16_t intfType, ViStatus openStatus,
                  const VisaConfigRsrcEntry* record, ItemAddresses& addresses,
                  IvqSysPropertyBag4* bag) {
  PutStringIfAbsent(bag, TagResourceName, expandedName);
  // A busy resource exists but is held elsewhere, so it counts as present; any other status gives
  // 0.
  PutLong(bag, TagPresent, openStatus == VI_ERROR_RSRC_BUSY ? 1 : 0);
  PutBool(bag, TagIsDevice, true);
  // Whatever its class, a resource that cannot be opened is described as a device.
  const ItemKind* kind = FindItemKind(intfType, false);
  // The interface kind is not written here, unlike in the other two descriptions, so a name fill
  // has to write it, as FillSerialFromConfiguration does. PXI and VXI rows have no name fill and
  // add nothing.
  if (kind != nullptr && kind->fromName != nullptr) kind->fromName({expandedName, record, addresses}, bag);
}

HRESULT FillMinimalFromName(uint32_t classBits, const std::string& name,
                            IvqSysPropertyBag4* bag) {
  PutStringIfAbsent(bag, TagResourceName, name);
  const bool backplane = classBits == kClassBackplane;
  // A GPIB-VXI device name also starts with "GPI" and gets the GPIB row. As a backplane it finds
  // no row, and the call fails with the resource name already written.
  const ItemKind* kind = FindItemKindByPrefix(name, backplane);
  if (kind == nullptr) return VQ_E_RESOURCE_NOT_ACCESSIBLE;
  if (backplane) {
    PutULong(bag, TagBackplaneKind, kind->backplaneKind);
    PutString(bag, TagBackplaneName, "");
    return S_OK;
  }
  PutULong(bag, TagInterfaceKind, kind->interfaceKind);
  // Only the serial row has a minimal fill, which adds an empty port name.
  if (kind->minimal != nullptr) kind->minimal(bag);
  return S_OK;
}

}  // namespace zu::driver::items
