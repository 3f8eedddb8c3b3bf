// VISA attribute identifiers and attribute values that the plug-in reads or writes.
//
// Attributes whose identifier has bit 31 set hold text (a buffer of kVisaBufferSize bytes
// is passed to viGetAttribute); the others hold integers of the width the standard gives.
#pragma once

#include "foundation/visa/VisaTypes.h"

// Resource template.
constexpr ViAttr VI_ATTR_RSRC_NAME = 0xBFFF0002u;       // text
constexpr ViAttr VI_ATTR_INTF_TYPE = 0x3FFF0171u;       // 16-bit unsigned
constexpr ViAttr VI_ATTR_INTF_NUM = 0x3FFF0176u;        // 16-bit unsigned
constexpr ViAttr VI_ATTR_INTF_INST_NAME = 0xBFFF00E9u;  // text

// Identification.
constexpr ViAttr VI_ATTR_MANF_ID = 0x3FFF00D9u;     // 16-bit unsigned
constexpr ViAttr VI_ATTR_MANF_NAME = 0xBFFF0072u;   // text
constexpr ViAttr VI_ATTR_MODEL_CODE = 0x3FFF00DFu;  // 16-bit unsigned
constexpr ViAttr VI_ATTR_MODEL_NAME = 0xBFFF0077u;  // text
constexpr ViAttr VI_ATTR_SLOT = 0x3FFF00E8u;        // 16-bit signed
constexpr ViAttr VI_ATTR_MAINFRAME_LA = 0x3FFF0070u;  // 16-bit signed

// USB.
constexpr ViAttr VI_ATTR_USB_SERIAL_NUM = 0xBFFF01A0u;  // text
constexpr ViAttr VI_ATTR_USB_INTFC_NUM = 0x3FFF01A1u;   // 16-bit signed
constexpr ViAttr VI_ATTR_4882_COMPLIANT = 0x3FFF019Fu;  // Boolean (16-bit)

// TCP/IP.
constexpr ViAttr VI_ATTR_TCPIP_ADDR = 0xBFFF0195u;         // text
constexpr ViAttr VI_ATTR_TCPIP_HOSTNAME = 0xBFFF0196u;     // text
constexpr ViAttr VI_ATTR_TCPIP_PORT = 0x3FFF0197u;         // 16-bit unsigned
constexpr ViAttr VI_ATTR_TCPIP_DEVICE_NAME = 0xBFFF0199u;  // text

// PXI.
constexpr ViAttr VI_ATTR_PXI_DEV_NUM = 0x3FFF0201u;        // 16-bit unsigned
constexpr ViAttr VI_ATTR_PXI_FUNC_NUM = 0x3FFF0202u;       // 16-bit unsigned
constexpr ViAttr VI_ATTR_PXI_BUS_NUM = 0x3FFF0205u;        // 16-bit unsigned
constexpr ViAttr VI_ATTR_PXI_CHASSIS = 0x3FFF0206u;        // 16-bit signed
constexpr ViAttr VI_ATTR_PXI_MAX_LWIDTH = 0x3FFF0242u;     // 16-bit signed
constexpr ViAttr VI_ATTR_PXI_ACTUAL_LWIDTH = 0x3FFF0243u;  // 16-bit signed

// Serial line (ASRL).
constexpr ViAttr VI_ATTR_ASRL_BAUD = 0x3FFF0021u;        // 32-bit unsigned
constexpr ViAttr VI_ATTR_ASRL_DATA_BITS = 0x3FFF0022u;   // 16-bit unsigned
constexpr ViAttr VI_ATTR_ASRL_PARITY = 0x3FFF0023u;      // 16-bit unsigned
constexpr ViAttr VI_ATTR_ASRL_STOP_BITS = 0x3FFF0024u;   // 16-bit unsigned
constexpr ViAttr VI_ATTR_ASRL_FLOW_CNTRL = 0x3FFF0025u;  // 16-bit unsigned

// Attributes of the library outside the standard. Their meaning is the library's; the
// plug-in only reads or sets them as it was told to.
constexpr ViAttr VI_ATTR_VENDOR_RM_FLAGS = 0x3FFF0190u;  // 16-bit, resource-manager session
constexpr uint16_t VI_VENDOR_RM_FLAGS_SET = 0x8018u;     // bits the driver sets in it
constexpr ViAttr VI_ATTR_VENDOR_ALIAS = 0x3FFF018Eu;     // text: the resource's alias
constexpr ViAttr VI_ATTR_VENDOR_PXI_FLAG = 0x3FFF0200u;  // Boolean on PXI instruments

// Values of VI_ATTR_INTF_TYPE.
constexpr uint16_t VI_INTF_GPIB = 1;
constexpr uint16_t VI_INTF_VXI = 2;
constexpr uint16_t VI_INTF_GPIB_VXI = 3;
constexpr uint16_t VI_INTF_ASRL = 4;
constexpr uint16_t VI_INTF_PXI = 5;
constexpr uint16_t VI_INTF_TCPIP = 6;
constexpr uint16_t VI_INTF_USB = 7;

// Values of VI_ATTR_ASRL_STOP_BITS.
constexpr uint16_t VI_ASRL_STOP_ONE = 10;
constexpr uint16_t VI_ASRL_STOP_ONE5 = 15;
constexpr uint16_t VI_ASRL_STOP_TWO = 20;
