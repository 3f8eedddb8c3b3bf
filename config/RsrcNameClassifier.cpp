// ClassifyRsrcName: works on an upper-cased private copy, so every prefix and class word
// matches without regard to case. Each prefix owns its names: a name that begins with one
// and breaks its grammar is class 0, never RSRC_CLASS_OTHER.
#include <cstring>

#include "config/RsrcNameGrammar.h"
#include "config/internal/NameScanner.h"
#include "rules/CaseRules.h"

using rsrcname::NameScanner;

namespace {

// Numbers in VXI names are written without leading zeros: their length follows the value.
size_t DigitsOf(uint32_t value) { return value < 10 ? 1 : value < 100 ? 2 : 3; }

bool ReadPlainNumber(NameScanner* s, uint32_t limit, uint32_t* value) {
  size_t digits = 0;
  return s->Decimal(value, &digits) && *value < limit && digits == DigitsOf(*value);
}

// The part after the board of a VXI or GPIB-VXI name: MEMACC, or a logical address
// below `laLimit` followed by nothing or ::INSTR.
int ClassifyVxiRest(const char* rest, uint32_t laLimit, int instrClass, int memaccClass) {
  if (std::strcmp(rest, "MEMACC") == 0) return memaccClass;
  NameScanner s(rest);
  uint32_t la = 0;
  if (!ReadPlainNumber(&s, laLimit, &la)) return RSRC_CLASS_NONE;
  if (s.AtEnd() || (s.Literal("::INSTR") && s.AtEnd())) return instrClass;
  return RSRC_CLASS_NONE;
}

int ClassifyVxi(const char* copy) {
  const char* rest = nullptr;
  if (std::strncmp(copy + 3, "::", 2) == 0) {
    rest = copy + 5;
  } else if (std::strncmp(copy + 3, "0::", 3) == 0) {
    rest = copy + 6;
  } else {
    return RSRC_CLASS_NONE;
  }
  return ClassifyVxiRest(rest, 512, RSRC_CLASS_VXI_INSTR, RSRC_CLASS_VXI_MEMACC);
}

int ClassifyGpibVxi(const char* copy) {
  const char* rest = nullptr;
  if (std::strncmp(copy + 8, "::", 2) == 0) {
    rest = copy + 10;
  } else {
    NameScanner s(copy + 8);
    uint32_t board = 0;
    if (!ReadPlainNumber(&s, 31, &board) || !s.Literal("::")) return RSRC_CLASS_NONE;
    rest = s.Rest();
  }
  return ClassifyVxiRest(rest, 256, RSRC_CLASS_GPIB_VXI_INSTR, RSRC_CLASS_GPIB_VXI_MEMACC);
}

int ClassifyGpib(const char* copy) {
  uint16_t board = 0;
  uint16_t primary = 0;
  uint16_t secondary = 0;
  if (!ParseGpibInstrName(copy, &board, &primary, &secondary, nullptr)) return RSRC_CLASS_NONE;
  if (board >= 100 || primary > 30) return RSRC_CLASS_NONE;
  if (secondary != 0xFFFF && secondary > 30) return RSRC_CLASS_NONE;
  return RSRC_CLASS_GPIB_INSTR;
}

// {host}::{port}::{class} after the board of a serial-over-Ethernet name.
bool ReadEnetTail(NameScanner* s, uint16_t* port, char* cls) {
  char host[kRsrcFieldBufferSize];
  return s->Literal("::") && s->TextWithoutColon(host, sizeof host) && s->Literal("::") &&
         s->Decimal16(port) && s->Literal("::") && s->Letters(cls, 7);
}

int ClassifyAsrl(const char* copy) {
  const char* rest = copy + 4;
  uint16_t board = 0;
  uint16_t port = 0;
  char cls[8];
  NameScanner withBoard(rest);
  NameScanner withoutBoard(rest);
  bool enet = (withBoard.Decimal16(&board) && ReadEnetTail(&withBoard, &port, cls));
  if (!enet) {
    board = 0;
    enet = ReadEnetTail(&withoutBoard, &port, cls);
  }
  if (enet) {
    bool ok = std::strcmp(cls, "INSTR") == 0 && board == 0 && port >= 1 && port <= 8;
    return ok ? RSRC_CLASS_ASRL_ENET_INSTR : RSRC_CLASS_NONE;
  }
  NameScanner s(rest);
  if (!s.Decimal16(&board)) return RSRC_CLASS_NONE;
  if (!s.AtEnd() && !(s.Literal("::INSTR") && s.AtEnd())) return RSRC_CLASS_NONE;
  return (board >= 1 && board <= 256) ? RSRC_CLASS_ASRL_INSTR : RSRC_CLASS_NONE;
}

// ::{host}[::{field}]::{class}; text after the class word is not looked at.
bool ReadTcpipTail(NameScanner s, bool withField, char* cls) {
  char text[kRsrcFieldBufferSize];
  if (!s.Literal("::") || !s.TextWithoutColon(text, sizeof text) || !s.Literal("::")) {
    return false;
  }
  if (withField && (!s.TextWithoutColon(text, sizeof text) || !s.Literal("::"))) return false;
  return s.Letters(cls, 7);
}

int ClassifyTcpip(const char* copy) {
  NameScanner afterBoard(copy + 5);
  uint16_t board = 0;
  bool hasBoard = afterBoard.Decimal16(&board);
  NameScanner noBoard(copy + 5);
  char cls[8];
  bool matched = (hasBoard && (ReadTcpipTail(afterBoard, true, cls) ||
                               ReadTcpipTail(afterBoard, false, cls))) ||
                 ReadTcpipTail(noBoard, true, cls) || ReadTcpipTail(noBoard, false, cls);
  if (!matched) return RSRC_CLASS_NONE;
  return (std::strcmp(cls, "INSTR") == 0 || std::strcmp(cls, "SOCKET") == 0) ? RSRC_CLASS_TCPIP
                                                                              : RSRC_CLASS_NONE;
}

bool StartsWith(const char* text, const char* prefix) {
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

}  // namespace

int ClassifyRsrcName(const char* name) {
  if (name == nullptr) return RSRC_CLASS_NONE;
  size_t len = ::strnlen(name, kRsrcNameMaxLength + 1);
  if (len > kRsrcNameMaxLength) return RSRC_CLASS_NONE;
  char copy[kRsrcNameMaxLength + 1];
  for (size_t i = 0; i <= len; ++i) copy[i] = zu::text::UpperAscii(name[i]);

  if (StartsWith(copy, "VXI")) return ClassifyVxi(copy);
  if (StartsWith(copy, "GPIB-VXI")) return ClassifyGpibVxi(copy);
  if (StartsWith(copy, "GPIB")) return ClassifyGpib(copy);
  if (StartsWith(copy, "ASRL")) return ClassifyAsrl(copy);
  if (StartsWith(copy, "TCPIP")) return ClassifyTcpip(copy);
  if (StartsWith(copy, "USB")) {
    return ParseUsbName(copy, nullptr, nullptr, nullptr, nullptr, nullptr) ? RSRC_CLASS_USB
                                                                             : RSRC_CLASS_NONE;
  }
  if (StartsWith(copy, "VISA://")) return RSRC_CLASS_VISA_URL;
  if (len < 4) return RSRC_CLASS_NONE;
  // PREFIX::xx: a double colon at the first colon, with at least two characters after it.
  const char* colon = std::strchr(copy, ':');
  if (colon != nullptr && colon[1] == ':' && std::strlen(colon + 2) >= 2) return RSRC_CLASS_OTHER;
  return RSRC_CLASS_NONE;
}
