// Field parsers of the resource-name grammar. They are case-sensitive; the classifier
// hands them an upper-cased copy when it wants case to be ignored.
#include <cstring>

#include "config/RsrcNameGrammar.h"
#include "config/internal/NameScanner.h"
#include "rules/AliasRules.h"
#include "rules/CaseRules.h"

using rsrcname::NameScanner;

namespace {

// Each parser checks the length first, then moves a NameScanner along the name and returns 1 for a
// complete match and 0 otherwise. Outputs are filled after the whole name has matched, so a failed
// parse leaves the caller's variables alone. Where the grammar allows several endings, the earlier
// tries run on copies of the scanner, so a failed try does not move the position the next one
// starts from.
bool FitsRsrcName(const char* name) {
  // Counting stops one character past the limit, so an overlong name is refused without being read
  // to its end.
  return name != nullptr && ::strnlen(name, kRsrcNameMaxLength + 1) <= kRsrcNameMaxLength;
}

}  // namespace

// GPIB0::5::INSTR gives primary 5, secondary 0xFFFF and packed 5; GPIB0::5::2::INSTR gives
// secondary 2 and packed 0x6205.
int ParseGpibInstrName(const char* name, uint16_t* board, uint16_t* primary,
                       uint16_t* secondary, int32_t* packedAddress) {
  if (!FitsRsrcName(name)) return 0;
  NameScanner s(name);
  if (!s.Literal("GPIB")) return 0;
  uint16_t b = 0;
  s.Decimal16(&b);  // no digits: the board is omitted and reads as 0
  uint16_t p = 0;
  if (!s.Literal("::") || !s.Decimal16(&p) || !s.Literal("::")) return 0;
  uint16_t sec = 0xFFFF;
  // The copy looks for INSTR right after the second separator; if it is not there, s still stands
  // at the secondary address.
  NameScanner tail = s;
  if (!(tail.Literal("INSTR") && tail.AtEnd())) {
    if (!s.Decimal16(&sec) || !s.Literal("::INSTR") || !s.AtEnd()) return 0;
    // 0xFFFF stands for "no secondary address"; a written 65535 cannot be told from it.
    if (sec == 0xFFFF) return 0;
  }
  if (board) *board = b;
  if (primary) *primary = p;
  if (secondary) *secondary = sec;
  if (packedAddress) {
    int32_t packed = p & 0xFF;
    if (sec != 0xFFFF) packed |= ((sec + 0x60) & 0xFF) << 8;
    *packedAddress = packed;
  }
  return 1;
}

// ASRL3 and ASRL3::INSTR both give port 3. Unlike the GPIB board, the number must be written.
int ParseAsrlInstrName(const char* name, uint16_t* port) {
  if (!FitsRsrcName(name)) return 0;
  NameScanner s(name);
  uint16_t n = 0;
  if (!s.Literal("ASRL") || !s.Decimal16(&n)) return 0;
  if (!s.AtEnd() && !(s.Literal("::INSTR") && s.AtEnd())) return 0;
  if (port) *port = n;
  return 1;
}

// The port is written for the SOCKET form and the device name for the INSTR forms; the other one
// keeps the caller's value. rsrcClass needs room for SOCKET and its terminator, 7 bytes.
int ParseTcpipName(const char* name, char* rsrcClass, char* host, char* deviceName,
                   uint16_t* port) {
  if (!FitsRsrcName(name) || rsrcClass == nullptr || host == nullptr) return 0;
  NameScanner s(name);
  if (!s.Literal("TCPIP::") && !s.Literal("TCPIP0::")) return 0;
  char h[kRsrcFieldBufferSize];
  if (!s.TextWithoutColon(h, sizeof h)) return 0;

  NameScanner socket = s;
  uint16_t p = 0;
  if (socket.Literal("::") && socket.Decimal16(&p) && socket.Literal("::SOCKET") &&
      socket.AtEnd()) {
    std::strcpy(rsrcClass, "SOCKET");
    std::strcpy(host, h);
    if (port) *port = p;
    return 1;
  }
  // TCPIP0::host::INSTR fails here, because INSTR is taken as the device name and no ::INSTR
  // follows; the last form below then accepts it.
  NameScanner device = s;
  char d[kRsrcFieldBufferSize];
  if (device.Literal("::") && device.TextWithoutColon(d, sizeof d) &&
      device.Literal("::INSTR") && device.AtEnd()) {
    std::strcpy(rsrcClass, "INSTR");
    std::strcpy(host, h);
    if (deviceName) std::strcpy(deviceName, d);
    return 1;
  }
  if (s.Literal("::INSTR") && s.AtEnd()) {
    std::strcpy(rsrcClass, "INSTR");
    std::strcpy(host, h);
    if (deviceName) deviceName[0] = '\0';
    return 1;
  }
  return 0;
}

int ParseUsbName(const char* name, uint16_t* board, uint16_t* vendorId, uint16_t* productId,
                 uint8_t* interfaceNumber, char* serial) {
  if (!FitsRsrcName(name)) return 0;
  NameScanner s(name);
  if (!s.Literal("USB")) return 0;
  uint16_t b = 0;
  s.Decimal16(&b);  // USB::... has board 0
  uint32_t vendor = 0;
  uint32_t product = 0;
  char sn[kUsbSerialBufferSize];
  if (!s.Literal("::") || !s.CInteger(&vendor) || !s.Literal("::") || !s.CInteger(&product) ||
      !s.Literal("::") || !s.TextWithoutColon(sn, sizeof sn) || !s.Literal("::")) {
    return 0;
  }
  // With an interface number first, then without; the first form that matches decides.
  char cls[7];
  uint16_t intf = 0;
  NameScanner withInterface = s;
  if (withInterface.Decimal16(&intf) && withInterface.Literal("::") &&
      withInterface.Letters(cls, 6) && withInterface.AtEnd()) {
    s = withInterface;
  } else {
    intf = 0;
    if (!s.Letters(cls, 6) || !s.AtEnd()) return 0;
  }
  // Both ids were read as 32 bits, so the range is checked before the casts below; 65536 would
  // otherwise be stored as 0.
  if (vendor > 0xFFFF || product > 0xFFFF || intf > 255) return 0;
  if (std::strcmp(cls, "INSTR") != 0 && std::strcmp(cls, "RAW") != 0) return 0;
  if (board) *board = b;
  if (vendorId) *vendorId = static_cast<uint16_t>(vendor);
  if (productId) *productId = static_cast<uint16_t>(product);
  if (interfaceNumber) *interfaceNumber = static_cast<uint8_t>(intf);
  if (serial) std::strcpy(serial, sn);
  return 1;
}

int IsValidAliasName(const char* text) {
  if (text == nullptr) return 0;
  return zu::text::IsDelimiterFreeAlias(text) ? 1 : 0;
}

// Two null names do not count as equal.
int RsrcNameEqualNoCase(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return 0;
  return zu::text::EqualNoCaseAscii(a, b) ? 1 : 0;
}
