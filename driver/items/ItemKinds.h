// The item model: which interface kinds become items and where each kind's properties are
// written. One table, keyed by VISA interface type and by whether the resource is a backplane
// or a device (INSTR, SOCKET, RAW), names the fills of each kind; each kind's fills live in a
// file of their own (SerialItem.cpp, GpibItem.cpp, PxiItem.cpp, VxiItem.cpp, UsbItem.cpp,
// TcpipItem.cpp). What every item starts from is in ItemDefaults.h.
//
// An item is described in one of three ways:
//   - from an open session (the resource answers): the kind's `fromSession`;
//   - from its name and the configuration file (it cannot be opened): the kind's `fromName`;
//   - from its name alone (only an alias record names it): `minimal`, chosen by the first
//     three letters of the name (`namePrefix`).
// GPIB instruments are always described from their names (GpibItem.h).
//
// Thread-safety: the table is constant; fills use the bag and session they are given.
// Failures: fills throw the bag's failure code as a long, E_FAIL as a long for a required
// attribute that cannot be read, std::bad_alloc as usual.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "config/VisaConfigStore.h"
#include "driver/ItemAddresses.h"
#include "driver/PropertyTags.h"
#include "foundation/visa/VisaTypes.h"
#include "zuvisa/PropertyBag.h"

namespace zu::driver::items {

// The configured record of a resource name (its alias or name, any ASCII case), or null.
using RecordLookup = std::function<const VisaConfigRsrcEntry*(const std::string& name)>;

// An open session of a resource and what is known of it.
struct SessionItem {
  ViSession session;
  uint16_t intfType;
  uint32_t classBits;           // of rsrcName (DriverText.h)
  const std::string& rsrcName;  // VI_ATTR_RSRC_NAME
  const std::string& manufacturer;  // of a backplane (written already); "" for devices
  const RecordLookup& recordOf;
};

// A resource that could not be opened, as its expanded name and the configuration tell.
struct NamedItem {
  const std::string& expandedName;
  const VisaConfigRsrcEntry* record;  // the configured record of the requested name, or null
  ItemAddresses& addresses;           // of the operation, for host names to look up
};

using SessionFill = HRESULT (*)(const SessionItem& item, IvqSysPropertyBag4* bag);
using NameFill = void (*)(const NamedItem& item, IvqSysPropertyBag4* bag);
using MinimalFill = void (*)(IvqSysPropertyBag4* bag);

struct ItemKind {
  uint16_t intfType;
  bool backplane;
  InterfaceKind interfaceKind;   // of devices
  BackplaneKind backplaneKind;   // of backplanes
  const char* namePrefix;        // upper case; null when the kind is not chosen by prefix
  SessionFill fromSession;       // null: never opened
  NameFill fromName;             // null: nothing beyond what every item of a name carries
  MinimalFill minimal;           // null: the interface or backplane kind alone
};

// The kind of an interface type and class; null when such resources are no items.
const ItemKind* FindItemKind(uint16_t intfType, bool backplane);

// The kind a name describes by its first three letters (any case), for items known by an
// alias record alone; null when none.
const ItemKind* FindItemKindByPrefix(const std::string& name, bool backplane);

// Fills of the kinds, in their files.
HRESULT FillSerialFromSession(const SessionItem& item, IvqSysPropertyBag4* bag);
void FillSerialFromConfiguration(const NamedItem& item, IvqSysPropertyBag4* bag);
void FillSerialMinimal(IvqSysPropertyBag4* bag);
HRESULT FillPxiInstrumentFromSession(const SessionItem& item, IvqSysPropertyBag4* bag);
HRESULT FillPxiBackplaneFromSession(const SessionItem& item, IvqSysPropertyBag4* bag);
HRESULT FillVxiInstrumentFromSession(const SessionItem& item, IvqSysPropertyBag4* bag);
HRESULT FillVxiBackplaneFromSession(const SessionItem& item, IvqSysPropertyBag4* bag);
HRESULT FillUsbFromSession(const SessionItem& item, IvqSysPropertyBag4* bag);
void FillUsbFromName(const NamedItem& item, IvqSysPropertyBag4* bag);
HRESULT FillTcpipFromSession(const SessionItem& item, IvqSysPropertyBag4* bag);
void FillTcpipFromName(const NamedItem& item, IvqSysPropertyBag4* bag);

// Manufacturer and model names and the model number, as PXI, USB, VXI and GPIB-VXI
// instruments and backplanes report them; `required` makes an unreadable name end the fill.
// Returns the manufacturer name.
std::string FillIdentification(ViObject session, bool required, IvqSysPropertyBag4* bag);

// "PXI<n>" for a chassis number, "" for a negative one.
std::string ChassisName(int16_t chassis);

// Describes an open resource: present, its name and alias, then its kind's properties.
// E_FAIL when the session cannot tell its type or name, or its kind is no item.
HRESULT FillFromSession(ViSession session, const RecordLookup& recordOf,
                        IvqSysPropertyBag4* bag);

// Describes a resource that could not be opened (`openStatus`), from its expanded name and
// its configured record (null when none); a host name's address comes through `addresses`.
void FillFromName(const std::string& expandedName, uint16_t intfType, ViStatus openStatus,
                  const VisaConfigRsrcEntry* record, ItemAddresses& addresses,
                  IvqSysPropertyBag4* bag);

// Describes an item known by an alias record alone, from its name: its resource name and
// interface (or backplane) kind. VQ_E_RESOURCE_NOT_ACCESSIBLE when the name names no kind.
HRESULT FillMinimalFromName(uint32_t classBits, const std::string& name,
                            IvqSysPropertyBag4* bag);

}  // namespace zu::driver::items
