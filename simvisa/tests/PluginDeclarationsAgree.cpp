// Build-time check: the plug-in's own declarations of the VISA library (foundation/visa) and
// the stand-in library agree on every function the plug-in calls, on the types of the
// interface, and on the identifier and value type of every attribute and constant the plug-in
// uses. Compiled in every build; a mismatch fails the build.
//
// Both headers declare the same C functions and typedefs, so a function whose parameters
// differ is already a conflicting declaration here; the assertions below also pin each
// signature to the standard's types, and the attributes to the stand-in's table.
#include <cstdint>
#include <type_traits>

#include "foundation/visa/VisaLibrary.h"
#include "simvisa/AttributeList.h"
#include "simvisa/SimVisaExports.h"
#include "simvisa/VisaConstants.h"

namespace {

using simvisa::AttrType;

// The interface types.
static_assert(std::is_same_v<ViStatus, int32_t>);
static_assert(std::is_same_v<ViSession, uint32_t>);
static_assert(std::is_same_v<ViObject, uint32_t>);
static_assert(std::is_same_v<ViFindList, uint32_t>);
static_assert(std::is_same_v<ViAttr, uint32_t>);
static_assert(std::is_same_v<ViAccessMode, uint32_t>);
static_assert(std::is_same_v<ViAttrState, uintptr_t>);
static_assert(kVisaBufferSize == simvisa::kBufferLength);

// The functions.
static_assert(std::is_same_v<decltype(&::viOpenDefaultRM), int32_t (*)(uint32_t*)>);
static_assert(std::is_same_v<decltype(&::viFindRsrc),
                             int32_t (*)(uint32_t, const char*, uint32_t*, uint32_t*, char*)>);
static_assert(std::is_same_v<decltype(&::viFindNext), int32_t (*)(uint32_t, char*)>);
static_assert(std::is_same_v<decltype(&::viParseRsrcEx),
                             int32_t (*)(uint32_t, const char*, uint16_t*, uint16_t*, char*,
                                         char*, char*)>);
static_assert(std::is_same_v<decltype(&::viOpen),
                             int32_t (*)(uint32_t, const char*, uint32_t, uint32_t, uint32_t*)>);
static_assert(std::is_same_v<decltype(&::viClose), int32_t (*)(uint32_t)>);
static_assert(std::is_same_v<decltype(&::viGetAttribute), int32_t (*)(uint32_t, uint32_t, void*)>);
static_assert(
    std::is_same_v<decltype(&::viSetAttribute), int32_t (*)(uint32_t, uint32_t, uintptr_t)>);
static_assert(std::is_same_v<decltype(&::visaConfigIniPath), int32_t (*)(char*)>);
static_assert(std::is_same_v<decltype(&::visaFrameworkPath), int32_t (*)(char*)>);
static_assert(std::is_same_v<decltype(&::visaResourceIdPath), int32_t (*)(char*)>);

// An attribute as the plug-in reads it: the stand-in has it under the same identifier, with
// the value type the plug-in's comment gives (VisaAttributes.h).
constexpr bool SameAttribute(ViAttr plugin, ViAttr standIn, AttrType readAs) {
  const int index = simvisa::attributes::AttributeIndex(standIn);
  return plugin == standIn && index >= 0 && simvisa::attributes::kAttributes[index].type == readAs;
}
#define ZU_SAME_ATTRIBUTE(plugin, standIn, type)                           \
  static_assert(SameAttribute(plugin, simvisa::standIn, AttrType::type), \
                #plugin " differs between the plug-in and the stand-in library")

ZU_SAME_ATTRIBUTE(VI_ATTR_RSRC_NAME, kAttrRsrcName, kString);
ZU_SAME_ATTRIBUTE(VI_ATTR_INTF_TYPE, kAttrIntfType, kUInt16);
ZU_SAME_ATTRIBUTE(VI_ATTR_INTF_NUM, kAttrIntfNum, kUInt16);
ZU_SAME_ATTRIBUTE(VI_ATTR_INTF_INST_NAME, kAttrIntfInstName, kString);
ZU_SAME_ATTRIBUTE(VI_ATTR_MANF_ID, kAttrManfId, kUInt16);
ZU_SAME_ATTRIBUTE(VI_ATTR_MANF_NAME, kAttrManfName, kString);
ZU_SAME_ATTRIBUTE(VI_ATTR_MODEL_CODE, kAttrModelCode, kUInt16);
ZU_SAME_ATTRIBUTE(VI_ATTR_MODEL_NAME, kAttrModelName, kString);
ZU_SAME_ATTRIBUTE(VI_ATTR_SLOT, kAttrSlot, kInt16);
ZU_SAME_ATTRIBUTE(VI_ATTR_MAINFRAME_LA, kAttrMainframeLa, kInt16);
ZU_SAME_ATTRIBUTE(VI_ATTR_USB_SERIAL_NUM, kAttrUsbSerialNum, kString);
ZU_SAME_ATTRIBUTE(VI_ATTR_USB_INTFC_NUM, kAttrUsbIntfcNum, kInt16);
ZU_SAME_ATTRIBUTE(VI_ATTR_4882_COMPLIANT, kAttr4882Compliant, kBoolean);
ZU_SAME_ATTRIBUTE(VI_ATTR_TCPIP_ADDR, kAttrTcpipAddr, kString);
ZU_SAME_ATTRIBUTE(VI_ATTR_TCPIP_HOSTNAME, kAttrTcpipHostname, kString);
ZU_SAME_ATTRIBUTE(VI_ATTR_TCPIP_PORT, kAttrTcpipPort, kUInt16);
ZU_SAME_ATTRIBUTE(VI_ATTR_TCPIP_DEVICE_NAME, kAttrTcpipDeviceName, kString);
ZU_SAME_ATTRIBUTE(VI_ATTR_PXI_DEV_NUM, kAttrPxiDevNum, kUInt16);
ZU_SAME_ATTRIBUTE(VI_ATTR_PXI_FUNC_NUM, kAttrPxiFuncNum, kUInt16);
ZU_SAME_ATTRIBUTE(VI_ATTR_PXI_BUS_NUM, kAttrPxiBusNum, kUInt16);
ZU_SAME_ATTRIBUTE(VI_ATTR_PXI_CHASSIS, kAttrPxiChassis, kInt16);
ZU_SAME_ATTRIBUTE(VI_ATTR_PXI_MAX_LWIDTH, kAttrPxiMaxLwidth, kInt16);
ZU_SAME_ATTRIBUTE(VI_ATTR_PXI_ACTUAL_LWIDTH, kAttrPxiActualLwidth, kInt16);
ZU_SAME_ATTRIBUTE(VI_ATTR_ASRL_BAUD, kAttrAsrlBaud, kUInt32);
ZU_SAME_ATTRIBUTE(VI_ATTR_ASRL_DATA_BITS, kAttrAsrlDataBits, kUInt16);
ZU_SAME_ATTRIBUTE(VI_ATTR_ASRL_PARITY, kAttrAsrlParity, kUInt16);
ZU_SAME_ATTRIBUTE(VI_ATTR_ASRL_STOP_BITS, kAttrAsrlStopBits, kUInt16);
ZU_SAME_ATTRIBUTE(VI_ATTR_ASRL_FLOW_CNTRL, kAttrAsrlFlowCntrl, kUInt16);
ZU_SAME_ATTRIBUTE(VI_ATTR_VENDOR_RM_FLAGS, kAttrRmFlags, kUInt16);
ZU_SAME_ATTRIBUTE(VI_ATTR_VENDOR_ALIAS, kAttrAliasText, kString);
ZU_SAME_ATTRIBUTE(VI_ATTR_VENDOR_PXI_FLAG, kAttrPxiVendorFlag, kBoolean);

#undef ZU_SAME_ATTRIBUTE

// Attribute values, access modes and status codes.
static_assert(VI_INTF_GPIB == simvisa::kIntfGpib && VI_INTF_VXI == simvisa::kIntfVxi &&
              VI_INTF_GPIB_VXI == simvisa::kIntfGpibVxi && VI_INTF_ASRL == simvisa::kIntfAsrl &&
              VI_INTF_PXI == simvisa::kIntfPxi && VI_INTF_TCPIP == simvisa::kIntfTcpip &&
              VI_INTF_USB == simvisa::kIntfUsb);
static_assert(VI_ASRL_STOP_ONE == simvisa::kStopOne &&
              VI_ASRL_STOP_ONE5 == simvisa::kStopOneHalf && VI_ASRL_STOP_TWO == simvisa::kStopTwo);
static_assert(VI_LOAD_CONFIG == simvisa::kLoadConfig);
static_assert(VI_NO_LOCK != simvisa::kExclusiveLock && VI_NO_LOCK != simvisa::kSharedLock &&
              VI_NO_LOCK != simvisa::kLoadConfig);
static_assert(VI_SUCCESS == simvisa::kSuccess);
static_assert(VI_ERROR_SYSTEM_ERROR == simvisa::kErrorSystemError);
static_assert(VI_ERROR_INV_OBJECT == simvisa::kErrorInvObject);
static_assert(VI_ERROR_RSRC_NFOUND == simvisa::kErrorRsrcNotFound);
static_assert(VI_ERROR_INV_RSRC_NAME == simvisa::kErrorInvRsrcName);
static_assert(VI_ERROR_NSUP_ATTR == simvisa::kErrorNsupAttr);
static_assert(VI_ERROR_NSUP_ATTR_STATE == simvisa::kErrorNsupAttrState);
static_assert(VI_ERROR_RSRC_BUSY == simvisa::kErrorRsrcBusy);
static_assert(VI_ERROR_INTF_NUM_NCONFIG == simvisa::kErrorIntfNumNotConfigured);

}  // namespace
