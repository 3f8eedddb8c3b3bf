// The property tags that the driver's items carry, and the value type of each.
//
// A tag is an opaque 32-bit number to the property bag; its meaning and its type belong to
// the item model. Tags named by number only (Tag101C, ...) have fixed values that the host
// expects on every item; their meaning is the host's.
//
// Constants only: safe from any thread.
#pragma once

#include <cstdint>

#include "zuvisa/PropertyValues.h"

// Boolean tags.
inline constexpr PropertyTag TagIsDevice = 0x1001000u;           // INSTR, SOCKET, RAW
inline constexpr PropertyTag TagIsQuendrixProduct = 0x1008000u;  // made by Quendrix
inline constexpr PropertyTag Tag1009 = 0x1009000u;               // request tag; true is refused
inline constexpr PropertyTag TagIsBackplane = 0x1028000u;
inline constexpr PropertyTag Tag1034 = 0x1034000u;  // false on TCPIP items
inline constexpr PropertyTag Tag1038 = 0x1038000u;  // configured TCPIP item not entered by hand
inline constexpr PropertyTag Tag1054 = 0x1054000u;  // default true
inline constexpr PropertyTag TagDeletable = 0x1072000u;
inline constexpr PropertyTag TagIs4882Compliant = 0x4007000u;
inline constexpr PropertyTag TagStatic = 0x400A000u;  // configured as entered by hand
inline constexpr PropertyTag Tag400B = 0x400B000u;    // PXI: vendor Boolean attribute

// Unsigned 32-bit tags.
inline constexpr PropertyTag TagInterfaceKind = 0x1002000u;
inline constexpr PropertyTag TagManufacturerId = 0x1003000u;
inline constexpr PropertyTag TagModelCode = 0x1005000u;
inline constexpr PropertyTag TagPxiBus = 0x1018000u;
inline constexpr PropertyTag TagPxiDevice = 0x1019000u;
inline constexpr PropertyTag TagPxiFunction = 0x101A000u;
inline constexpr PropertyTag TagUsbInterfaceNumber = 0x101B000u;
inline constexpr PropertyTag TagBackplaneKind = 0x1026000u;
inline constexpr PropertyTag Tag1037 = 0x1037000u;  // default 0x140000
inline constexpr PropertyTag Tag103A = 0x103A000u;  // 8 on configured TCPIP items
inline constexpr PropertyTag Tag107A = 0x107A000u;  // 0 on PXI, VXI, GPIB-VXI instruments
inline constexpr PropertyTag TagModelNumber = 0x10A1000u;
inline constexpr PropertyTag TagBaudRate = 0x4002000u;
inline constexpr PropertyTag TagDataBits = 0x4003000u;
inline constexpr PropertyTag TagParity = 0x4004000u;
inline constexpr PropertyTag TagStopBits = 0x4005000u;
inline constexpr PropertyTag TagFlowControl = 0x4006000u;
inline constexpr PropertyTag TagTcpipPort = 0x4009000u;

// Signed 32-bit tags.
inline constexpr PropertyTag TagSlot = 0x100B000u;
inline constexpr PropertyTag Tag100C = 0x100C000u;  // -1 on backplanes
inline constexpr PropertyTag Tag101C = 0x101C000u;  // default 1
inline constexpr PropertyTag TagPresent = 0x1024000u;
inline constexpr PropertyTag Tag102A = 0x102A000u;  // default 1
inline constexpr PropertyTag Tag102B = 0x102B000u;  // 1 on TCPIP items
inline constexpr PropertyTag TagPxiLinkWidth = 0x1030000u;
inline constexpr PropertyTag TagPxiMaxLinkWidth = 0x1031000u;
inline constexpr PropertyTag TagGpibPrimaryAddress = 0x1035000u;
inline constexpr PropertyTag TagGpibSecondaryAddress = 0x1036000u;
inline constexpr PropertyTag Tag1039 = 0x1039000u;  // 1 on configured TCPIP items
inline constexpr PropertyTag Tag103B = 0x103B000u;  // backplanes: 1 PXI, 0 VXI
inline constexpr PropertyTag Tag1048 = 0x1048000u;  // -1 on PXI instruments
inline constexpr PropertyTag Tag1079 = 0x1079000u;  // -1 on PXI instruments

// Wide-string tags.
inline constexpr PropertyTag TagManufacturerName = 0x1004000u;
inline constexpr PropertyTag TagModelName = 0x1006000u;
inline constexpr PropertyTag TagSerialNumber = 0x1007000u;
inline constexpr PropertyTag TagParentName = 0x100A000u;
inline constexpr PropertyTag TagResourceName = 0x101D000u;
inline constexpr PropertyTag TagAlias = 0x101F000u;
inline constexpr PropertyTag TagHostName = 0x1025000u;
inline constexpr PropertyTag TagBackplaneName = 0x1027000u;
inline constexpr PropertyTag TagIpAddress = 0x102C000u;
inline constexpr PropertyTag Tag1033 = 0x1033000u;  // "" on TCPIP items
inline constexpr PropertyTag TagPortName = 0x1049000u;
inline constexpr PropertyTag Tag1075 = 0x1075000u;  // "" on PXI, VXI, GPIB-VXI instruments
inline constexpr PropertyTag TagPortDescription = 0x4001000u;
inline constexpr PropertyTag TagTcpipDeviceName = 0x4008000u;

// Values of TagInterfaceKind.
enum InterfaceKind : uint32_t {
  kInterfaceKindBackplane = 0,
  kInterfaceKindPxi = 1,
  kInterfaceKindUsb = 2,
  kInterfaceKindGpib = 3,
  kInterfaceKindVxi = 4,  // VXI and GPIB-VXI
  kInterfaceKindSerial = 5,
  kInterfaceKindTcpip = 6,
};

// Values of TagBackplaneKind.
enum BackplaneKind : uint32_t {
  kBackplaneKindPxi = 1,
  kBackplaneKindVxi = 4,
};

// Default of Tag1037.
inline constexpr uint32_t kTag1037Default = 0x140000u;
