// The attributes the library knows, as a constant table (AttributeTable.h describes the
// entries). In a header of its own so that a build-time check can compare it with the
// plug-in's declarations; the library itself reads it through FindAttribute.
#pragma once
#include <cstdint>

#include "simvisa/AttributeTable.h"
#include "simvisa/VisaConstants.h"

namespace simvisa {
namespace attributes {

// These masks are unions of Scope bits for the last column of the table. Widening one changes
// every row that uses it, and also the masks built from it: kUsb is part of kIdentified, kNamed
// and kMessage.
inline constexpr uint32_t kUsb = kScopeUsbInstr | kScopeUsbRaw;
// Covers both TCPIP kinds; rows that concern only one of them, such as the port or the device
// name, use the single bit instead.
inline constexpr uint32_t kTcpip = kScopeTcpipInstr | kScopeTcpipSocket;
// kScopeAnyResource is bits 0 to 11 (0xFFF) and so leaves out the resource manager, which is bit
// 12. Adding it gives 0x1FFF, for attributes that a manager session has as well, such as the
// time-out and the user data.
inline constexpr uint32_t kEveryone = kScopeAnyResource | kScopeResourceManager;
// The kinds that have a numeric manufacturer id and model code: PXI, USB and VXI instruments, 0x20
// | 0x600 | 0x4 = 0x624.
inline constexpr uint32_t kIdentified = kScopePxiInstr | kUsb | kScopeVxiInstr;
// Adds the two backplanes, which have manufacturer and model names but not the numeric codes:
// 0x624 | 0x40 | 0x8 = 0x66C.
inline constexpr uint32_t kNamed = kIdentified | kScopePxiBackplane | kScopeVxiBackplane;
// Sessions with message I/O: the standard's message-based resources, and the simulated PXI
// instruments, which answer dialogues too.
inline constexpr uint32_t kMessage = kScopeGpibInstr | kScopeGpibIntfc | kScopeVxiInstr |
                                     kScopeAsrlInstr | kScopePxiInstr | kTcpip | kUsb;

// Each row gives id, name, value type, whether a caller may set it, and scope. The order is free,
// because look-ups scan from the start, but an id must appear once: a second row with it would
// never be reached by id. The type also fixes how many bytes WriteAttribute puts into the caller's
// buffer, so changing kUInt16 to kUInt32 would write four bytes where the caller may have room for
// two. Slot, mainframe address, chassis and link widths are kInt16 because their default is -1,
// which the unsigned types can't hold.
inline constexpr AttributeInfo kAttributes[] = {
    {kAttrRsrcClass, "VI_ATTR_RSRC_CLASS", AttrType::kString, false, kScopeAnyResource},
    {kAttrRsrcName, "VI_ATTR_RSRC_NAME", AttrType::kString, false, kScopeAnyResource},
    {kAttrRsrcImplVersion, "VI_ATTR_RSRC_IMPL_VERSION", AttrType::kUInt32, false, kEveryone},
    {kAttrRsrcLockState, "VI_ATTR_RSRC_LOCK_STATE", AttrType::kUInt32, false, kEveryone},
    {kAttrRsrcSpecVersion, "VI_ATTR_RSRC_SPEC_VERSION", AttrType::kUInt32, false, kEveryone},
    {kAttrRsrcManfName, "VI_ATTR_RSRC_MANF_NAME", AttrType::kString, false, kEveryone},
    {kAttrRsrcManfId, "VI_ATTR_RSRC_MANF_ID", AttrType::kUInt16, false, kEveryone},
    {kAttrRmSession, "VI_ATTR_RM_SESSION", AttrType::kUInt32, false, kScopeAnyResource},
    {kAttrTmoValue, "VI_ATTR_TMO_VALUE", AttrType::kUInt32, true, kEveryone},
    {kAttrTermChar, "VI_ATTR_TERMCHAR", AttrType::kUInt8, true, kMessage},
    {kAttrTermCharEn, "VI_ATTR_TERMCHAR_EN", AttrType::kBoolean, true, kMessage},
    {kAttrSendEndEn, "VI_ATTR_SEND_END_EN", AttrType::kBoolean, true, kMessage},
    {kAttrSuppressEndEn, "VI_ATTR_SUPPRESS_END_EN", AttrType::kBoolean, true, kMessage},
    {kAttrIoProt, "VI_ATTR_IO_PROT", AttrType::kUInt16, true, kMessage},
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
    {kAttrAsrlEndIn, "VI_ATTR_ASRL_END_IN", AttrType::kUInt16, true, kScopeAsrlInstr},
    {kAttrAsrlEndOut, "VI_ATTR_ASRL_END_OUT", AttrType::kUInt16, true, kScopeAsrlInstr},
    {kAttrAliasText, "0x3FFF018E", AttrType::kString, false, kScopeAnyResource},
    {kAttrRmFlags, "0x3FFF0190", AttrType::kUInt16, true, kScopeResourceManager},
    {kAttrPxiVendorFlag, "0x3FFF0200", AttrType::kBoolean, false, kScopePxiInstr},
};

// Derived from the array, so a new row needs no second edit. It is a signed int to match the loop
// index and the -1 that AttributeIndex returns, which keeps signed and unsigned values from being
// compared.
inline constexpr int kAttributeCount = static_cast<int>(sizeof kAttributes / sizeof kAttributes[0]);

// The index of the entry for `id` in kAttributes, or -1; usable in constant expressions.
constexpr int AttributeIndex(ViAttr id) {
  // A linear scan, which the compiler can also evaluate, so a static_assert may look up a row.
  for (int i = 0; i < kAttributeCount; ++i) {
    if (kAttributes[i].id == id) return i;
  }
  // Not 0, which is the valid index of the first row; callers must test for a negative result
  // before they index the table.
  return -1;
}

}  // namespace attributes
}  // namespace simvisa
