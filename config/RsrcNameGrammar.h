// The grammar of VISA resource names: a classifier that sorts any text into a resource
// class (it picks the configuration-file section of a resource and tells names from
// aliases), parsers for the fields of GPIB, serial, TCP/IP and USB instrument names, the
// alias text rule and a case-insensitive comparison.
//
// All functions take NUL-terminated 8-bit strings, allocate nothing and keep no state:
// any thread may call them. Each returns 1 (or a class code) on success and 0 on failure;
// an output pointer marked optional may be null, and after a failure the outputs hold no
// meaningful value. A null name, a name longer than kRsrcNameMaxLength characters and a
// field longer than its buffer are failures, never an overrun.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Longest resource name (without terminator) the grammar accepts.
constexpr size_t kRsrcNameMaxLength = 255;
// Buffers that receive a class word, host or device name hold this many bytes.
constexpr size_t kRsrcFieldBufferSize = 256;
// Buffer that receives a USB serial number (at most 127 characters).
constexpr size_t kUsbSerialBufferSize = 128;

// Resource classes. Callers compare against the numbers, so they never change.
enum RsrcClass : int {
  RSRC_CLASS_NONE = 0,  // malformed, out of range, or an alias
  RSRC_CLASS_VXI_INSTR = 101,
  RSRC_CLASS_GPIB_INSTR = 103,
  RSRC_CLASS_ASRL_INSTR = 104,       // serial port of this machine
  RSRC_CLASS_ASRL_ENET_INSTR = 105,  // serial port of a serial-to-Ethernet server
  RSRC_CLASS_TCPIP = 106,            // INSTR or SOCKET
  RSRC_CLASS_GPIB_VXI_INSTR = 108,
  RSRC_CLASS_VXI_MEMACC = 109,
  RSRC_CLASS_GPIB_VXI_MEMACC = 110,
  RSRC_CLASS_VISA_URL = 111,  // begins with "VISA://"
  RSRC_CLASS_USB = 112,       // INSTR or RAW
  RSRC_CLASS_OTHER = 999,     // any other text shaped like PREFIX::...
};

// Class code of `name`, matched without regard to letter case.
int ClassifyRsrcName(const char* name);

// GPIB{board}::{primary}[::{secondary}]::INSTR, the board optional (then 0); case-sensitive.
// A missing secondary address is 0xFFFF. packedAddress holds the primary address in bits
// 0-7 and, with a secondary address, secondary + 0x60 in bits 8-15. No range checks.
// All outputs optional.
int ParseGpibInstrName(const char* name, uint16_t* board, uint16_t* primary,
                       uint16_t* secondary, int32_t* packedAddress);

// Exactly ASRL{port}::INSTR or ASRL{port}; case-sensitive. port optional.
int ParseAsrlInstrName(const char* name, uint16_t* port);

// TCPIP::... or TCPIP0::... followed by {host}::{port}::SOCKET, {host}::{device}::INSTR or
// {host}::INSTR; case-sensitive. rsrcClass ("SOCKET" or "INSTR") and host are required
// buffers of kRsrcFieldBufferSize bytes; deviceName (same size, "" for {host}::INSTR) and
// port are optional and written only by the forms that carry them.
int ParseTcpipName(const char* name, char* rsrcClass, char* host, char* deviceName,
                   uint16_t* port);

// USB[board]::{vendor}::{product}::{serial}[::{interface}]::{INSTR|RAW}; case-sensitive.
// Vendor and product ids take C integer syntax (0x.. hex, 0.. octal) within 0..0xFFFF,
// the interface number 0..255 (missing: 0). serial (optional) is a buffer of
// kUsbSerialBufferSize bytes. All outputs optional.
int ParseUsbName(const char* name, uint16_t* board, uint16_t* vendorId, uint16_t* productId,
                 uint8_t* interfaceNumber, char* serial);

// 1 when `text` holds no blank, colon, apostrophe or double quote (the empty text too): the
// rule zu::text::IsDelimiterFreeAlias, beside the stricter alias rules in
// rules/AliasRules.h. 0 for a null pointer.
int IsValidAliasName(const char* text);

// 1 when both texts have the same length and agree after ASCII upper-casing
// (zu::text::EqualNoCaseAscii). 0 when either is a null pointer.
int RsrcNameEqualNoCase(const char* a, const char* b);
