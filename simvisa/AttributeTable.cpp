#include "simvisa/AttributeTable.h"

#include <algorithm>
#include <cstring>

#include "simvisa/VisaConstants.h"

namespace simvisa {

namespace {

constexpr uint32_t kUsb = kScopeUsbInstr | kScopeUsbRaw;
constexpr uint32_t kTcpip = kScopeTcpipInstr | kScopeTcpipSocket;
constexpr uint32_t kEveryone = kScopeAnyResource | kScopeResourceManager;
constexpr uint32_t kIdentified = kScopePxiInstr | kUsb | kScopeVxiInstr;
constexpr uint32_t kNamed = kIdentified | kScopePxiBackplane | kScopeVxiBackplane;

constexpr AttributeInfo kAttributes[] = {
    {kAttrRsrcClass, "VI_ATTR_RSRC_CLASS", AttrType::kString, false, kScopeAnyResource},
    {kAttrRsrcName, "VI_ATTR_RSRC_NAME", AttrType::kString, false, kScopeAnyResource},
    {kAttrRsrcImplVersion, "VI_ATTR_RSRC_IMPL_VERSION", AttrType::kUInt32, false, kEveryone},
    {kAttrRsrcLockState, "VI_ATTR_RSRC_LOCK_STATE", AttrType::kUInt32, false, kEveryone},
    {kAttrRsrcSpecVersion, "VI_ATTR_RSRC_SPEC_VERSION", AttrType::kUInt32, false, kEveryone},
    {kAttrRsrcManfName, "VI_ATTR_RSRC_MANF_NAME", AttrType::kString, false, kEveryone},
    {kAttrRsrcManfId, "VI_ATTR_RSRC_MANF_ID", AttrType::kUInt16, false, kEveryone},
    {kAttrRmSession, "VI_ATTR_RM_SESSION", AttrType::kUInt32, false, kScopeAnyResource},
    {kAttrTmoValue, "VI_ATTR_TMO_VALUE", AttrType::kUInt32, true, kEveryone},
    {kAttrUserData32, "VI_ATTR_USER_DATA_32", AttrType::kUInt32, true, kEveryone},
    {kAttrUserData64, "VI_ATTR_USER_DATA_64", AttrType::kUInt64, true, kEveryone},
    {kAttrIntfType, "VI_ATTR_INTF_TYPE", AttrType::kUInt16, false, kScopeAnyResource},
    {kAttrIntfNum, "VI_ATTR_INTF_NUM", AttrType::kUInt16, false, kScopeAnyResource},
    {kAttrIntfInstName, "VI_ATTR_INTF_INST_NAME", AttrType::kString, false, kScopeAnyResource},
    {kAttrManfId, "VI_ATTR_MANF_ID", AttrType::kUInt16, false, kIdentified},
    {kAttrManfName, "VI_ATTR_MANF_NAME", AttrType::kString, false, kNamed},
    {kAttrModelCode, "VI_ATTR_MODEL_CODE", AttrType::kUInt16, false, kIdentified},
    {kAttrModelName, "VI_ATTR_MODEL_NAME", AttrType::kString, false, kNamed},
    {kAttrSlot, "VI_ATTR_SLOT", AttrType::kInt16, false, kScopePxiInstr | kScopeVxiInstr},
    {kAttrMainframeLa, "VI_ATTR_MAINFRAME_LA", AttrType::kInt16, false,
     kScopeVxiInstr | kScopeVxiBackplane},
    {kAttrVxiLa, "VI_ATTR_VXI_LA", AttrType::kInt16, false, kScopeVxiInstr},
    {kAttrGpibPrimaryAddr, "VI_ATTR_GPIB_PRIMARY_ADDR", AttrType::kUInt16, false, kScopeGpibInstr},
    {kAttrGpibSecondaryAddr, "VI_ATTR_GPIB_SECONDARY_ADDR", AttrType::kUInt16, false,
     kScopeGpibInstr},
    {kAttrPxiBusNum, "VI_ATTR_PXI_BUS_NUM", AttrType::kUInt16, false, kScopePxiInstr},
    {kAttrPxiDevNum, "VI_ATTR_PXI_DEV_NUM", AttrType::kUInt16, false, kScopePxiInstr},
    {kAttrPxiFuncNum, "VI_ATTR_PXI_FUNC_NUM", AttrType::kUInt16, false, kScopePxiInstr},
    {kAttrPxiChassis, "VI_ATTR_PXI_CHASSIS", AttrType::kInt16, false,
     kScopePxiInstr | kScopePxiBackplane},
    {kAttrPxiIsExpress, "VI_ATTR_PXI_IS_EXPRESS", AttrType::kBoolean, false, kScopePxiInstr},
    {kAttrPxiSlotLwidth, "VI_ATTR_PXI_SLOT_LWIDTH", AttrType::kInt16, false, kScopePxiInstr},
    {kAttrPxiMaxLwidth, "VI_ATTR_PXI_MAX_LWIDTH", AttrType::kInt16, false, kScopePxiInstr},
    {kAttrPxiActualLwidth, "VI_ATTR_PXI_ACTUAL_LWIDTH", AttrType::kInt16, false, kScopePxiInstr},
    {kAttrUsbSerialNum, "VI_ATTR_USB_SERIAL_NUM", AttrType::kString, false, kUsb},
    {kAttrUsbIntfcNum, "VI_ATTR_USB_INTFC_NUM", AttrType::kInt16, false, kUsb},
    {kAttrUsbProtocol, "VI_ATTR_USB_PROTOCOL", AttrType::kInt16, false, kUsb},
    {kAttr4882Compliant, "VI_ATTR_4882_COMPLIANT", AttrType::kBoolean, false,
     kScopeUsbInstr | kScopeVxiInstr},
    {kAttrTcpipAddr, "VI_ATTR_TCPIP_ADDR", AttrType::kString, false, kTcpip},
    {kAttrTcpipHostname, "VI_ATTR_TCPIP_HOSTNAME", AttrType::kString, false, kTcpip},
    {kAttrTcpipPort, "VI_ATTR_TCPIP_PORT", AttrType::kUInt16, false, kScopeTcpipSocket},
    {kAttrTcpipDeviceName, "VI_ATTR_TCPIP_DEVICE_NAME", AttrType::kString, false,
     kScopeTcpipInstr},
    {kAttrTcpipNodelay, "VI_ATTR_TCPIP_NODELAY", AttrType::kBoolean, true, kScopeTcpipSocket},
    {kAttrTcpipKeepalive, "VI_ATTR_TCPIP_KEEPALIVE", AttrType::kBoolean, true, kScopeTcpipSocket},
    {kAttrAsrlBaud, "VI_ATTR_ASRL_BAUD", AttrType::kUInt32, true, kScopeAsrlInstr},
    {kAttrAsrlDataBits, "VI_ATTR_ASRL_DATA_BITS", AttrType::kUInt16, true, kScopeAsrlInstr},
    {kAttrAsrlParity, "VI_ATTR_ASRL_PARITY", AttrType::kUInt16, true, kScopeAsrlInstr},
    {kAttrAsrlStopBits, "VI_ATTR_ASRL_STOP_BITS", AttrType::kUInt16, true, kScopeAsrlInstr},
    {kAttrAsrlFlowCntrl, "VI_ATTR_ASRL_FLOW_CNTRL", AttrType::kUInt16, true, kScopeAsrlInstr},
    {kAttrAliasText, "0x3FFF018E", AttrType::kString, false, kScopeAnyResource},
    {kAttrRmFlags, "0x3FFF0190", AttrType::kUInt16, true, kScopeResourceManager},
    {kAttrPxiVendorFlag, "0x3FFF0200", AttrType::kBoolean, false, kScopePxiInstr},
};

}  // namespace

const AttributeInfo* FindAttribute(ViAttr id) {
  for (const AttributeInfo& a : kAttributes) {
    if (a.id == id) return &a;
  }
  return nullptr;
}

const AttributeInfo* FindAttributeByName(const std::string& name) {
  std::string upper = ToUpperAscii(name);
  for (const AttributeInfo& a : kAttributes) {
    if (upper == ToUpperAscii(a.name)) return &a;
  }
  return nullptr;
}

uint32_t ScopeOf(const ResourceName& n) {
  const std::string& c = n.rsrcClass;
  switch (n.intfType) {
    case kIntfGpib:
      if (c == "INSTR") return kScopeGpibInstr;
      if (c == "INTFC") return kScopeGpibIntfc;
      break;
    case kIntfVxi:
    case kIntfGpibVxi:
      if (c == "INSTR") return kScopeVxiInstr;
      if (c == "BACKPLANE") return kScopeVxiBackplane;
      break;
    case kIntfAsrl:
      return kScopeAsrlInstr;
    case kIntfPxi:
      if (c == "INSTR") return kScopePxiInstr;
      if (c == "BACKPLANE") return kScopePxiBackplane;
      break;
    case kIntfTcpip:
      return c == "SOCKET" ? kScopeTcpipSocket : kScopeTcpipInstr;
    case kIntfUsb:
      return c == "RAW" ? kScopeUsbRaw : kScopeUsbInstr;
  }
  return kScopeOtherResource;
}

bool FitsType(AttrType type, int64_t n) {
  switch (type) {
    case AttrType::kUInt16: return n >= 0 && n <= 0xFFFF;
    case AttrType::kInt16: return n >= -32768 && n <= 32767;
    case AttrType::kUInt32: return n >= 0 && n <= 0xFFFFFFFFLL;
    case AttrType::kUInt64: return true;
    case AttrType::kBoolean: return n == 0 || n == 1;
    case AttrType::kString: return false;
  }
  return false;
}

bool FromAttrState(AttrType type, ViAttrState state, int64_t* number) {
  uint64_t raw = static_cast<uint64_t>(state);
  int64_t asSigned = static_cast<int64_t>(static_cast<intptr_t>(state));
  switch (type) {
    case AttrType::kInt16:
      if (asSigned >= -32768 && asSigned <= 32767) {
        *number = asSigned;
        return true;
      }
      if (raw <= 0xFFFF) {
        *number = static_cast<int16_t>(static_cast<uint16_t>(raw));
        return true;
      }
      return false;
    case AttrType::kUInt64:
      *number = static_cast<int64_t>(raw);
      return true;
    case AttrType::kString:
      return false;
    default:
      if (raw > 0xFFFFFFFFull || !FitsType(type, static_cast<int64_t>(raw))) return false;
      *number = static_cast<int64_t>(raw);
      return true;
  }
}

void WriteAttribute(AttrType type, const AttrValue& value, void* out) {
  switch (type) {
    case AttrType::kUInt16:
    case AttrType::kBoolean: {
      uint16_t v = static_cast<uint16_t>(value.number);
      std::memcpy(out, &v, sizeof v);
      return;
    }
    case AttrType::kInt16: {
      int16_t v = static_cast<int16_t>(value.number);
      std::memcpy(out, &v, sizeof v);
      return;
    }
    case AttrType::kUInt32: {
      uint32_t v = static_cast<uint32_t>(value.number);
      std::memcpy(out, &v, sizeof v);
      return;
    }
    case AttrType::kUInt64: {
      uint64_t v = static_cast<uint64_t>(value.number);
      std::memcpy(out, &v, sizeof v);
      return;
    }
    case AttrType::kString: {
      size_t n = std::min(value.text.size(), kBufferLength - 1);
      std::memcpy(out, value.text.data(), n);
      static_cast<char*>(out)[n] = '\0';
      return;
    }
  }
}

AttrValue DefaultValue(const AttributeInfo& info) {
  switch (info.id) {
    case kAttrSlot:
    case kAttrMainframeLa:
    case kAttrPxiChassis:
    case kAttrPxiSlotLwidth:
    case kAttrPxiMaxLwidth:
    case kAttrPxiActualLwidth:
      return AttrValue::Number(-1);
    default:
      break;
  }
  return info.type == AttrType::kString ? AttrValue::Text("") : AttrValue::Number(0);
}

}  // namespace simvisa
