// Resource discovery and the item model: which resources become items and which properties
// each item carries.

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdio>
#include <cstring>

#include "config/RsrcNameGrammar.h"
#include "driver/BagAccess.h"
#include "driver/CVisaSysExpertDriver.h"
#include "driver/DriverBoundary.h"
#include "driver/DriverCalls.h"
#include "driver/DriverText.h"
#include "driver/IdentificationText.h"
#include "driver/MakerIds.h"
#include "driver/PropertyTags.h"
#include "expert/objmodel/CvqDynamicPropertyBag.h"
#include "foundation/text/WideText.h"

using namespace zu::driver;
using zu::driver::ScopedConfigLock;

namespace {

constexpr char kFindExpression[] = "/?*::(BACKPLANE|INSTR|RAW|SOCKET)";

// Integer attributes are read into a zeroed word wider than any of them, so that a library
// that writes more than the attribute's width cannot overrun the variable.
template <class T>
ViStatus ReadAttribute(ViObject session, ViAttr attribute, T* value) {
  union {
    T typed;
    uint64_t room;
  } buffer;
  buffer.room = 0;
  const ViStatus status = Calls().viGetAttribute(session, attribute, &buffer);
  if (status >= 0) *value = buffer.typed;
  return status;
}

ViStatus ReadText(ViObject session, ViAttr attribute, std::string* value) {
  char buffer[kVisaBufferSize + 1] = {};
  const ViStatus status = Calls().viGetAttribute(session, attribute, buffer);
  buffer[kVisaBufferSize] = '\0';
  if (status >= 0) *value = buffer;
  return status;
}

// A read marked as required: its failure ends the fill with E_FAIL.
template <class T>
T Required(ViObject session, ViAttr attribute) {
  T value{};
  if (ReadAttribute(session, attribute, &value) < 0) throw static_cast<long>(E_FAIL);
  return value;
}

std::string RequiredText(ViObject session, ViAttr attribute) {
  std::string value;
  if (ReadText(session, attribute, &value) < 0) throw static_cast<long>(E_FAIL);
  return value;
}

std::string OptionalText(ViObject session, ViAttr attribute) {
  std::string value;
  if (ReadText(session, attribute, &value) < 0) value.clear();
  return value;
}

std::string Format(const char* format, int value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

bool Contains(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

// "ASRL1 (/dev/ttyS0)" -> "/dev/ttyS0": the text after the first '(' (which must not be the
// first character) up to the next blank or ')'; empty when there is none.
std::string PortNameOf(const std::string& instanceName) {
  const size_t open = instanceName.find('(');
  if (open == std::string::npos || open == 0) return std::string();
  const size_t end = instanceName.find_first_of(" )", open + 1);
  return instanceName.substr(open + 1, end == std::string::npos ? std::string::npos : end - open - 1);
}

// "ASRL1 (COM1 - USB serial)" -> "USB serial)" up to the last ')': the part between the
// first " - " and the last ')' when " - " comes first, else the whole name.
std::string PortDescriptionOf(const std::string& instanceName) {
  const size_t dash = instanceName.find(" - ");
  const size_t close = instanceName.rfind(')');
  if (dash == std::string::npos || close == std::string::npos || dash >= close) {
    return instanceName;
  }
  return instanceName.substr(dash + 3, close - (dash + 3));
}

// The identification common to PXI, USB, VXI and GPIB-VXI instruments.
void FillIdentification(ViObject session, IvqSysPropertyBag4* bag) {
  PutString(bag, TagManufacturerName, RequiredText(session, VI_ATTR_MANF_NAME));
  const std::string model = RequiredText(session, VI_ATTR_MODEL_NAME);
  PutString(bag, TagModelName, model);
  PutULong(bag, TagModelNumber, ModelNumberFromName(model));
}

bool HasSerialSettings(const VisaConfigRsrcEntry& entry) {
  if (entry.aliasOnly != 0) return false;
  const int rsrcClass = ClassifyRsrcName(entry.name);
  return rsrcClass == RSRC_CLASS_ASRL_INSTR || rsrcClass == RSRC_CLASS_ASRL_ENET_INSTR;
}

}  // namespace

// ---------------------------------------------------------------------------------------

HRESULT CVisaSysExpertDriver::FindResources(ItemNameSet* names) {
  ViFindList list = 0;
  uint32_t count = 0;
  char description[kVisaBufferSize + 1] = {};
  const ViStatus status =
      Calls().viFindRsrc(rmSession, kFindExpression, &list, &count, description);
  if (status == VI_ERROR_RSRC_NFOUND) return S_FALSE;
  if (status < 0) return E_FAIL;
  names->insert(zu::dsc::Widen(description));
  for (uint32_t i = 1; i < count; ++i) {
    if (Calls().viFindNext(list, description) < 0) break;
    description[kVisaBufferSize] = '\0';
    names->insert(zu::dsc::Widen(description));
  }
  Calls().viClose(list);
  return S_OK;
}

ParsedRsrcName CVisaSysExpertDriver::ParseResourceName(const std::string& name) const {
  ParsedRsrcName parsed;
  char rsrcClass[kVisaBufferSize + 1] = {};
  char expanded[kVisaBufferSize + 1] = {};
  char alias[kVisaBufferSize + 1] = {};
  const ViStatus status = Calls().viParseRsrcEx(rmSession, name.c_str(), &parsed.intfType,
                                                &parsed.intfNum, rsrcClass, expanded, alias);
  parsed.accepted = (status >= 0 || status == VI_ERROR_INTF_NUM_NCONFIG) &&
                    parsed.intfType >= VI_INTF_GPIB && parsed.intfType <= VI_INTF_USB;
  parsed.rsrcClass = rsrcClass;
  parsed.expandedName = expanded;
  parsed.alias = alias;
  return parsed;
}

bool CVisaSysExpertDriver::VisaFinds(const std::string& expandedName) const {
  char description[kVisaBufferSize + 1] = {};
  return Calls().viFindRsrc(rmSession, expandedName.c_str(), nullptr, nullptr, description) >= 0;
}

HRESULT CVisaSysExpertDriver::EnumerateItemNames(std::vector<std::wstring>& names) {
  return Guarded([&]() -> HRESULT {
    names.clear();
    ItemNameSet found;
    const HRESULT searched = FindResources(&found);
    if (FAILED(searched)) return searched;
    ScopedConfigLock lock = LockForReading();
    for (uint32_t i = 0; i < rsrcTable.count; ++i) {
      const VisaConfigRsrcEntry& entry = rsrcTable.entries[i];
      if (entry.aliasOnly != 0 && (ClassBitsOf(entry.name) & kItemClassMask) != 0) {
        found.insert(zu::dsc::Widen(entry.name));
      }
    }
    std::vector<std::wstring> accepted;
    for (const std::wstring& name : found) {
      if (ParseResourceName(zu::dsc::Narrow(name)).accepted) accepted.push_back(name);
    }
    names.swap(accepted);
    return searched;
  });
}

namespace {

// Makes a bag and keeps it in `made` when `fill` succeeds with it. A failure the fill
// reports, or throws as a code, leaves the item out; any other exception ends the
// enumeration.
template <typename Fill>
void KeepIfFilled(std::vector<IvqSysPropertyBag4*>& made, Fill&& fill) {
  IvqSysPropertyBag4* bag = zu::objmodel::CreatePropertyBag();
  HRESULT filled;
  try {
    filled = fill(bag);
  } catch (long code) {
    filled = static_cast<HRESULT>(code);
  } catch (...) {
    bag->Release();
    throw;
  }
  if (SUCCEEDED(filled)) {
    made.push_back(bag);
  } else {
    bag->Release();
  }
}

}  // namespace

HRESULT CVisaSysExpertDriver::EnumerateItems(std::vector<IvqSysPropertyBag4*>& items) {
  std::vector<IvqSysPropertyBag4*> made;
  const HRESULT result = Guarded([&]() -> HRESULT {
    ItemNameSet found;
    const HRESULT searched = FindResources(&found);
    if (FAILED(searched)) return searched;
    ScopedConfigLock lock = LockForReading();

    for (const std::wstring& wide : found) {
      const std::string name = zu::dsc::Narrow(wide);
      if (!ParseResourceName(name).accepted) continue;
      KeepIfFilled(made, [&](IvqSysPropertyBag4* bag) { return FillItemProperties(name, bag, false); });
    }

    for (uint32_t i = 0; i < rsrcTable.count; ++i) {
      const VisaConfigRsrcEntry& entry = rsrcTable.entries[i];
      if (entry.aliasOnly == 0) continue;
      const std::string name = entry.name;
      const uint32_t classBits = ClassBitsOf(name);
      if (found.count(zu::dsc::Widen(name)) != 0 || (classBits & kItemClassMask) == 0 ||
          !ParseResourceName(name).accepted) {
        continue;
      }
      KeepIfFilled(made, [&](IvqSysPropertyBag4* bag) {
        SetItemDefaults(bag);
        const HRESULT filled = FillMinimalFromName(classBits, name, bag);
        if (SUCCEEDED(filled)) PutString(bag, TagAlias, entry.alias);
        return filled;
      });
    }
    return made.empty() ? S_FALSE : S_OK;
  });
  if (FAILED(result)) {
    for (IvqSysPropertyBag4* bag : made) bag->Release();
    made.clear();
  }
  items.insert(items.end(), made.begin(), made.end());
  return result;
}

HRESULT CVisaSysExpertDriver::GetItemProperties(const wchar_t* name, IvqSysPropertyBag4* bag) {
  return Guarded([&]() -> HRESULT {
    if (bag == nullptr) return E_POINTER;
    const std::string narrow = zu::dsc::Narrow(name);
    ScopedConfigLock lock = LockForReading();
    HRESULT filled;
    try {
      filled = FillItemProperties(narrow, bag, true);
    } catch (long code) {
      filled = static_cast<HRESULT>(code);
    }
    if (SUCCEEDED(filled) || !BagHas(bag, TagAlias)) return filled;
    // Known by its alias only: describe it from its name.
    const HRESULT minimal = FillMinimalFromName(ClassBitsOf(narrow), narrow, bag);
    return FAILED(minimal) ? minimal : S_OK;
  });
}

void CVisaSysExpertDriver::SetItemDefaults(IvqSysPropertyBag4* bag) {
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

HRESULT CVisaSysExpertDriver::FillItemProperties(const std::string& name,
                                                 IvqSysPropertyBag4* bag, bool checkExists) {
  const ParsedRsrcName parsed = ParseResourceName(name);
  if (!parsed.accepted) return VQ_E_RESOURCE_NOT_ACCESSIBLE;
  SetItemDefaults(bag);
  if (!parsed.alias.empty()) PutString(bag, TagAlias, parsed.alias);
  if (!EqualNoCaseAscii(parsed.alias, name)) PutString(bag, TagResourceName, name);

  const int32_t index = FindRecord(name, false);
  const bool isStatic = index >= 0 && rsrcTable.entries[index].isStatic != 0;
  PutBool(bag, TagStatic, isStatic);
  PutBool(bag, TagDeletable, isStatic || parsed.intfType == VI_INTF_TCPIP);

  if (parsed.intfType == VI_INTF_GPIB) {
    // GPIB instruments are never opened: addressing one can disturb a running bus.
    if (checkExists && !VisaFinds(parsed.expandedName)) return VQ_E_RESOURCE_NOT_ACCESSIBLE;
    uint16_t board = 0, primary = 0, secondary = 0xFFFF;
    if (ParseGpibInstrName(parsed.expandedName.c_str(), &board, &primary, &secondary, nullptr) ==
            0 ||
        board >= 100) {
      board = 0;
      primary = 0;
      secondary = 0xFFFF;
    }
    FillGpibFromName(parsed.expandedName, board, primary, secondary, bag);
    return S_OK;
  }

  ViSession session = 0;
  const ViStatus opened = Calls().viOpen(rmSession, name.c_str(), VI_LOAD_CONFIG, 0, &session);
  if (opened >= 0) {
    HRESULT filled;
    try {
      filled = FillFromSession(session, bag);
    } catch (...) {
      Calls().viClose(session);
      throw;
    }
    Calls().viClose(session);
    return filled;
  }
  if (opened != VI_ERROR_RSRC_BUSY && checkExists && !VisaFinds(parsed.expandedName)) {
    return VQ_E_RESOURCE_NOT_ACCESSIBLE;
  }
  return FillFromName(parsed.expandedName, parsed.intfType, opened, index, bag);
}

HRESULT CVisaSysExpertDriver::FillFromSession(ViSession session, IvqSysPropertyBag4* bag) {
  PutLong(bag, TagPresent, 1);
  uint16_t intfType = 0;
  std::string rsrcName;
  if (ReadAttribute(session, VI_ATTR_INTF_TYPE, &intfType) < 0 ||
      ReadText(session, VI_ATTR_RSRC_NAME, &rsrcName) < 0) {
    return E_FAIL;
  }
  PutStringIfAbsent(bag, TagResourceName, rsrcName);
  if (!BagHas(bag, TagAlias)) PutString(bag, TagAlias, OptionalText(session, VI_ATTR_VENDOR_ALIAS));
  const uint32_t classBits = ClassBitsOf(rsrcName);

  if (classBits == kClassBackplane) {
    PutBool(bag, TagIsBackplane, true);
    const std::string manufacturer = OptionalText(session, VI_ATTR_MANF_NAME);
    const std::string model = OptionalText(session, VI_ATTR_MODEL_NAME);
    PutString(bag, TagManufacturerName, manufacturer);
    PutString(bag, TagModelName, model);
    PutULong(bag, TagModelNumber, ModelNumberFromName(model));
    if (intfType == VI_INTF_VXI || intfType == VI_INTF_GPIB_VXI) {
      PutULong(bag, TagInterfaceKind, kInterfaceKindBackplane);
      PutULong(bag, TagBackplaneKind, kBackplaneKindVxi);
      PutString(bag, TagBackplaneName, rsrcName);
      PutLong(bag, Tag100C, -1);
      PutLong(bag, Tag103B, 0);
      return S_OK;
    }
    if (intfType == VI_INTF_PXI) {
      PutULong(bag, TagInterfaceKind, kInterfaceKindBackplane);
      PutULong(bag, TagBackplaneKind, kBackplaneKindPxi);
      const int16_t chassis = Required<int16_t>(session, VI_ATTR_PXI_CHASSIS);
      PutString(bag, TagBackplaneName, chassis < 0 ? std::string() : Format("PXI%d", chassis));
      PutLong(bag, Tag100C, -1);
      PutBool(bag, TagIsQuendrixProduct, EqualNoCaseAscii(manufacturer, kQuendrixManufacturerName));
      PutLong(bag, Tag103B, 1);
      return S_OK;
    }
    return E_FAIL;
  }

  PutBool(bag, TagIsDevice, true);
  switch (intfType) {
    case VI_INTF_ASRL: {
      PutULong(bag, TagInterfaceKind, kInterfaceKindSerial);
      const std::string instance = RequiredText(session, VI_ATTR_INTF_INST_NAME);
      std::string port = PortNameOf(instance);
      if (port.empty()) port = Format("COM%d", Required<uint16_t>(session, VI_ATTR_INTF_NUM));
      PutString(bag, TagPortName, port);
      PutString(bag, TagPortDescription, PortDescriptionOf(instance));
      if (!Contains(port, "LPT")) {
        // An unreadable setting is reported as 0: no valid setting has that value.
        uint32_t baud = 0;
        uint16_t dataBits = 0, parity = 0, stopBits = 0, flow = 0;
        ReadAttribute(session, VI_ATTR_ASRL_BAUD, &baud);
        ReadAttribute(session, VI_ATTR_ASRL_DATA_BITS, &dataBits);
        ReadAttribute(session, VI_ATTR_ASRL_PARITY, &parity);
        ReadAttribute(session, VI_ATTR_ASRL_STOP_BITS, &stopBits);
        ReadAttribute(session, VI_ATTR_ASRL_FLOW_CNTRL, &flow);
        PutULong(bag, TagBaudRate, baud);
        PutULong(bag, TagDataBits, dataBits);
        PutULong(bag, TagParity, parity);
        PutULong(bag, TagStopBits, stopBits);
        PutULong(bag, TagFlowControl, flow);
      }
      return S_OK;
    }
    case VI_INTF_PXI: {
      PutULong(bag, TagInterfaceKind, kInterfaceKindPxi);
      FillIdentification(session, bag);
      PutBool(bag, TagIsQuendrixProduct,
              Required<uint16_t>(session, VI_ATTR_MANF_ID) == kQuendrixPciVendorId);
      int16_t slot = -1;
      const ViStatus slotRead = ReadAttribute(session, VI_ATTR_SLOT, &slot);
      if (slotRead == VI_ERROR_NSUP_ATTR) {
        slot = -1;
      } else if (slotRead < 0) {
        return E_FAIL;
      }
      PutLong(bag, TagSlot, slot);
      int16_t chassis = -1;
      if (ReadAttribute(session, VI_ATTR_PXI_CHASSIS, &chassis) < 0) chassis = -1;
      PutString(bag, TagParentName, chassis < 0 ? std::string() : Format("PXI%d", chassis));
      PutULong(bag, TagModelCode, Required<uint16_t>(session, VI_ATTR_MODEL_CODE));
      PutULong(bag, TagManufacturerId, Required<uint16_t>(session, VI_ATTR_MANF_ID));
      PutULong(bag, TagPxiBus, Required<uint16_t>(session, VI_ATTR_PXI_BUS_NUM));
      PutULong(bag, TagPxiDevice, Required<uint16_t>(session, VI_ATTR_PXI_DEV_NUM));
      PutULong(bag, TagPxiFunction, Required<uint16_t>(session, VI_ATTR_PXI_FUNC_NUM));
      PutLong(bag, TagPxiLinkWidth, Required<int16_t>(session, VI_ATTR_PXI_ACTUAL_LWIDTH));
      PutLong(bag, TagPxiMaxLinkWidth, Required<int16_t>(session, VI_ATTR_PXI_MAX_LWIDTH));
      PutBool(bag, Tag400B, Required<uint16_t>(session, VI_ATTR_VENDOR_PXI_FLAG) != 0);
      PutLong(bag, Tag1048, -1);
      PutString(bag, Tag1075, "");
      PutLong(bag, Tag1079, -1);
      PutULong(bag, Tag107A, 0);
      return S_OK;
    }
    case VI_INTF_TCPIP: {
      PutULong(bag, TagInterfaceKind, kInterfaceKindTcpip);
      PutString(bag, TagHostName, RequiredText(session, VI_ATTR_TCPIP_HOSTNAME));
      const std::string address = RequiredText(session, VI_ATTR_TCPIP_ADDR);
      const int32_t index = FindRecord(rsrcName, false);
      if (index >= 0 && rsrcTable.entries[index].isStatic == 0) {
        PutBool(bag, Tag1038, true);
        PutLong(bag, Tag1039, 1);
        PutULong(bag, Tag103A, 8);
      }
      PutLong(bag, Tag102B, 1);
      PutString(bag, TagIpAddress, address);
      if (classBits == kClassSocket) {
        uint16_t port = 0;
        ReadAttribute(session, VI_ATTR_TCPIP_PORT, &port);
        PutULong(bag, TagTcpipPort, port);
      } else {
        PutString(bag, TagTcpipDeviceName, RequiredText(session, VI_ATTR_TCPIP_DEVICE_NAME));
      }
      PutString(bag, Tag1033, "");
      PutBool(bag, Tag1034, false);
      return S_OK;
    }
    case VI_INTF_USB: {
      PutULong(bag, TagInterfaceKind, kInterfaceKindUsb);
      FillIdentification(session, bag);
      PutBool(bag, TagIsQuendrixProduct,
              Required<uint16_t>(session, VI_ATTR_MANF_ID) == kQuendrixUsbVendorId);
      PutULong(bag, TagUsbInterfaceNumber,
               static_cast<uint16_t>(Required<int16_t>(session, VI_ATTR_USB_INTFC_NUM)));
      PutULong(bag, TagModelCode, Required<uint16_t>(session, VI_ATTR_MODEL_CODE));
      PutULong(bag, TagManufacturerId, Required<uint16_t>(session, VI_ATTR_MANF_ID));
      PutString(bag, TagSerialNumber,
                NormaliseSerialNumber(RequiredText(session, VI_ATTR_USB_SERIAL_NUM)));
      if (classBits == kClassInstr) {
        PutBool(bag, TagIs4882Compliant,
                Required<uint16_t>(session, VI_ATTR_4882_COMPLIANT) != 0);
      }
      return S_OK;
    }
    case VI_INTF_VXI:
    case VI_INTF_GPIB_VXI: {
      PutULong(bag, TagInterfaceKind, kInterfaceKindVxi);
      FillIdentification(session, bag);
      uint16_t manufacturer = 0;
      if (ReadAttribute(session, VI_ATTR_MANF_ID, &manufacturer) >= 0) {
        PutULong(bag, TagManufacturerId, manufacturer);
        PutBool(bag, TagIsQuendrixProduct, manufacturer == kQuendrixVxiManufacturerId);
      }
      int16_t slot = -1;
      if (ReadAttribute(session, VI_ATTR_SLOT, &slot) < 0) slot = -1;
      PutLong(bag, TagSlot, slot);
      const int16_t mainframe = Required<int16_t>(session, VI_ATTR_MAINFRAME_LA);
      const uint16_t intfNum = Required<uint16_t>(session, VI_ATTR_INTF_NUM);
      std::string parent;
      if (mainframe >= 0) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%s%u::%d::BACKPLANE",
                      intfType == VI_INTF_VXI ? "VXI" : "GPIB-VXI", static_cast<unsigned>(intfNum),
                      static_cast<int>(mainframe));
        parent = buffer;
      }
      PutString(bag, TagParentName, parent);
      PutULong(bag, TagModelCode, Required<uint16_t>(session, VI_ATTR_MODEL_CODE));
      PutString(bag, Tag1075, "");
      PutULong(bag, Tag107A, 0);
      return S_OK;
    }
    default:
      // GPIB instruments are described from their names; other types are no items.
      return E_FAIL;
  }
}

HRESULT CVisaSysExpertDriver::FillFromName(const std::string& expandedName, uint16_t intfType,
                                           ViStatus openStatus, int32_t tableIndex,
                                           IvqSysPropertyBag4* bag) {
  PutStringIfAbsent(bag, TagResourceName, expandedName);
  PutLong(bag, TagPresent, openStatus == VI_ERROR_RSRC_BUSY ? 1 : 0);
  PutBool(bag, TagIsDevice, true);
  switch (intfType) {
    case VI_INTF_USB: {
      uint16_t board = 0, vendor = 0, product = 0;
      uint8_t interfaceNumber = 0;
      char serial[kUsbSerialBufferSize] = {};
      if (ParseUsbName(expandedName.c_str(), &board, &vendor, &product, &interfaceNumber,
                       serial) != 0) {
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
      break;
    }
    case VI_INTF_ASRL: {
      PutULong(bag, TagInterfaceKind, kInterfaceKindSerial);
      PutString(bag, TagPortName, "");
      if (tableIndex >= 0 && HasSerialSettings(rsrcTable.entries[tableIndex])) {
        const VisaConfigSerialSettings& s = rsrcTable.entries[tableIndex].serial;
        const std::string systemName = s.systemName;
        PutString(bag, TagPortName, systemName);
        if (!Contains(systemName, "LPT")) {
          PutULong(bag, TagBaudRate, s.baudRate);
          PutULong(bag, TagDataBits, s.dataBits);
          PutULong(bag, TagParity, s.parity);
          PutULong(bag, TagStopBits, s.stopBits);
          PutULong(bag, TagFlowControl, s.flowCtrl);
        }
      }
      break;
    }
    case VI_INTF_TCPIP: {
      char rsrcClass[kRsrcFieldBufferSize] = {};
      char host[kRsrcFieldBufferSize] = {};
      char device[kRsrcFieldBufferSize] = {};
      uint16_t port = 0;
      if (ParseTcpipName(expandedName.c_str(), rsrcClass, host, device, &port) != 0) {
        PutULong(bag, TagInterfaceKind, kInterfaceKindTcpip);
        PutLong(bag, Tag102B, 1);
        PutString(bag, TagHostName, host);
        uint32_t address = 0;
        std::string dotted;
        if (Calls().resolveIpv4(host, &address) && address != htonl(INADDR_ANY) &&
            address != htonl(INADDR_BROADCAST)) {
          char text[INET_ADDRSTRLEN] = {};
          in_addr in;
          in.s_addr = address;
          if (::inet_ntop(AF_INET, &in, text, sizeof text) != nullptr) dotted = text;
        }
        PutString(bag, TagIpAddress, dotted);
        PutString(bag, Tag1033, "");
        PutBool(bag, Tag1034, false);
        if (std::strcmp(rsrcClass, "SOCKET") == 0) {
          PutULong(bag, TagTcpipPort, port);
        } else {
          PutString(bag, TagTcpipDeviceName, device);
        }
      }
      break;
    }
    default:
      break;
  }
  return S_OK;
}

void CVisaSysExpertDriver::FillGpibFromName(const std::string& name, uint16_t board,
                                            uint16_t primary, uint16_t secondary,
                                            IvqSysPropertyBag4* bag) {
  if (BagHas(bag, TagGpibPrimaryAddress)) return;
  PutString(bag, TagResourceName, name);
  PutBool(bag, TagStatic, false);
  PutBool(bag, TagDeletable, false);
  PutLong(bag, TagPresent, 1);
  PutBool(bag, TagIsDevice, true);
  PutULong(bag, TagInterfaceKind, kInterfaceKindGpib);
  PutString(bag, TagParentName, Format("GPIB%d", board));
  PutLong(bag, TagGpibPrimaryAddress, primary);
  PutLong(bag, TagGpibSecondaryAddress, secondary == 0xFFFF ? -1 : static_cast<int32_t>(secondary));
}

HRESULT CVisaSysExpertDriver::FillMinimalFromName(uint32_t classBits, const std::string& name,
                                                  IvqSysPropertyBag4* bag) {
  return Guarded([&]() -> HRESULT {
    PutStringIfAbsent(bag, TagResourceName, name);
    const std::string prefix = ToUpperAscii(name.substr(0, 3));
    if (classBits == kClassBackplane) {
      if (prefix == "PXI") {
        PutULong(bag, TagBackplaneKind, kBackplaneKindPxi);
      } else if (prefix == "VXI") {
        PutULong(bag, TagBackplaneKind, kBackplaneKindVxi);
      } else {
        return VQ_E_RESOURCE_NOT_ACCESSIBLE;
      }
      PutString(bag, TagBackplaneName, "");
      return S_OK;
    }
    static const struct {
      const char* prefix;
      InterfaceKind kind;
    } kKinds[] = {{"ASR", kInterfaceKindSerial}, {"GPI", kInterfaceKindGpib},
                  {"PXI", kInterfaceKindPxi},    {"TCP", kInterfaceKindTcpip},
                  {"USB", kInterfaceKindUsb},    {"VXI", kInterfaceKindVxi}};
    for (const auto& k : kKinds) {
      if (prefix != k.prefix) continue;
      PutULong(bag, TagInterfaceKind, k.kind);
      if (k.kind == kInterfaceKindSerial) PutString(bag, TagPortName, "");
      return S_OK;
    }
    return VQ_E_RESOURCE_NOT_ACCESSIBLE;
  });
}
