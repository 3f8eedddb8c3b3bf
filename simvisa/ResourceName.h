// VISA resource names: parsing of every interface type of the standard (GPIB, VXI,
// GPIB-VXI, ASRL, PXI, TCPIP, USB) into their fields and the canonical expanded name
// (board 0 when omitted, class INSTR when omitted, device name inst0 for a TCPIP instrument
// without one, upper-case interface and class words).
//
// Free functions without state; safe from any thread.
#pragma once
#include <cstdint>
#include <string>

#include "simvisa/SimVisaExports.h"

namespace simvisa {

// Forms of a PXI instrument name.
enum class PxiForm { kNone, kBusDevice /* PXI{bus}::{dev}[::{func}] or PXI{i}::{bus}-{dev}[.{func}] */,
                     kChassisSlot /* PXI{i}::CHASSIS{c}::SLOT{s}[::FUNC{f}] */ };

struct ResourceName {
  uint16_t intfType = 0;  // VI_INTF_*
  uint16_t board = 0;     // interface number (the port number of a local serial port)
  std::string rsrcClass;  // INSTR, INTFC, SERVANT, BACKPLANE, MEMACC, SOCKET, RAW
  std::string canonical;  // expanded name, at most 255 characters

  int gpibPrimary = -1, gpibSecondary = -1;  // -1: none
  int logicalAddress = -1;                   // VXI and GPIB-VXI instruments and backplanes
  std::string host;                          // TCPIP, and serial ports of a device server
  std::string deviceName;                    // TCPIP INSTR
  int port = -1;                             // TCPIP SOCKET; device-server serial port number
  bool serialOverEthernet = false;           // ASRL{b}::{host}::{port}::INSTR
  int usbVendor = -1, usbProduct = -1, usbInterface = 0;
  std::string usbSerial;
  PxiForm pxiForm = PxiForm::kNone;
  int pxiBus = -1, pxiDevice = -1, pxiFunction = -1, pxiChassis = -1, pxiSlot = -1;
};

// Parses text into *result. Returns kSuccess, or VI_ERROR_INV_RSRC_NAME for a text that is
// not a resource name of a known interface type (aliases included), a field out of range,
// or a name (or its expanded form) longer than 255 characters. *result is written only on
// success.
ViStatus ParseResourceName(const std::string& text, ResourceName* result);

// Key under which a resource is stored and compared: the canonical name upper-cased.
std::string NameKey(const std::string& canonical);

// Upper-cases ASCII letters.
std::string ToUpperAscii(std::string text);

}  // namespace simvisa
