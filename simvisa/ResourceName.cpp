/*
 * Turns the text of a resource name into its fields and its expanded name. ParseResourceName
 * matches the interface word, reads the digits behind it as the board, splits the rest at "::" and
 * hands the parts to the parser of that interface. That parser takes the class word off the end,
 * checks the count and ranges of what remains, and builds the canonical name from the parsed
 * values, so leading zeros and omitted defaults do not show in it. The parsers may leave fields
 * half set when they fail, because they fill a local ResourceName that reaches the caller after
 * every check has passed.
 */
#include "simvisa/ResourceName.h"

#include <cctype>
#include <vector>

#include "simvisa/VisaConstants.h"

namespace simvisa {

// Its own copy of the rules' letter case (rules/CaseRules.h), kept apart on purpose: the stand-in
// plays a VISA library from elsewhere, whose rules the plug-in may not share (checked against the
// rules by rules/tests/KeptCopiesAgree_test.cpp).
std::string ToUpperAscii(std::string text) {
  // The cast matters: toupper on a negative char is undefined. The length stays the same, so
  // ParseResourceName can use offsets found in the upper-cased copy on the original text.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Hosts, device names and USB serial numbers keep their case in the canonical name; folding here
// gives TCPIP0::Host::5025::SOCKET and TCPIP0::HOST::5025::SOCKET one key.
std::string NameKey(const std::string& canonical) { return ToUpperAscii(canonical); }

namespace {

// Applied to the text as given and again to the expanded name, since expansion adds characters:
// "GPIB::5" has 7, "GPIB0::5::INSTR" has 15.
constexpr size_t kMaxName = kBufferLength - 1;

// Folds a alone, so b must be given in upper case.
bool IEquals(const std::string& a, const char* b) { return ToUpperAscii(a) == b; }

// Digits alone are accepted, so a sign or blank fails while "007" reads as 7. *value is left
// untouched on failure.
bool ParseDecimal(const std::string& text, long max, int* value) {
  // Nine digits are at most 999,999,999, which fits a 32-bit long, so v cannot overflow before the
  // range check.
  if (text.empty() || text.size() > 9) return false;
  long v = 0;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    v = v * 10 + (c - '0');
  }
  if (v > max) return false;
  *value = static_cast<int>(v);
  return true;
}

// USB vendor and product ids: hexadecimal after 0x, else decimal.
bool ParseUsbId(const std::string& text, int* value) {
  // A bare "0x" has size 2, goes on to ParseDecimal and fails there at the 'x'.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    if (text.size() > 10) return false;
    long v = 0;
    for (size_t i = 2; i < text.size(); ++i) {
      unsigned char c = static_cast<unsigned char>(text[i]);
      if (!std::isxdigit(c)) return false;
      // For example 'b' becomes 'B' - 'A' + 10 = 11.
      v = v * 16 + (std::isdigit(c) ? c - '0' : std::toupper(c) - 'A' + 10);
      // Checked after each digit, so v stays small however many digits follow; leading zeros do no
      // harm, and 0x00001234 passes.
      if (v > 0xFFFF) return false;
    }
    *value = static_cast<int>(v);
    return true;
  }
  return ParseDecimal(text, 0xFFFF, value);
}

// A free-text field (host, device name, serial number): printable, no colon or blank.
bool IsTextField(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    // A lone ':' survives the split at "::", so it has to be caught here. Bytes above 0x7F pass.
    if (u <= 0x20 || u == 0x7F || c == ':' || c == '"' || c == '\'') return false;
  }
  return true;
}

// Keeps empty pieces, so that the caller can refuse doubled or trailing separators: "5::" gives
// "5" and "". The result has at least one part, even for an empty text.
std::vector<std::string> SplitParts(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    size_t at = text.find("::", start);
    if (at == std::string::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, at - start));
    start = at + 2;
  }
}

// Takes the class word off the end of parts when it is one the interface knows.
std::string TakeClass(std::vector<std::string>* parts, std::initializer_list<const char*> known) {
  // An unknown word stays in parts as an ordinary field for the parser to judge: the INTFC of
  // "ASRL1::INTFC" is refused as a host without a port, but "TCPIP0::h::RAW" takes RAW as the
  // device name.
  if (!parts->empty()) {
    std::string last = ToUpperAscii(parts->back());
    for (const char* k : known) {
      if (last == k) {
        parts->pop_back();
        return last;
      }
    }
  }
  return "INSTR";
}

bool ParseGpib(std::vector<std::string> parts, ResourceName* r) {
  r->rsrcClass = TakeClass(&parts, {"INSTR", "INTFC", "SERVANT"});
  std::string prefix = "GPIB" + std::to_string(r->board);
  // INTFC and SERVANT name the board itself, so an address before them is an error.
  if (r->rsrcClass != "INSTR") {
    if (!parts.empty()) return false;
    r->canonical = prefix + "::" + r->rsrcClass;
    return true;
  }
  if (parts.empty() || parts.size() > 2) return false;
  if (!ParseDecimal(parts[0], 30, &r->gpibPrimary)) return false;
  r->canonical = prefix + "::" + std::to_string(r->gpibPrimary);
  // Without a second part gpibSecondary stays -1, which keeps "none" apart from secondary address
  // 0.
  if (parts.size() == 2) {
    if (!ParseDecimal(parts[1], 30, &r->gpibSecondary)) return false;
    r->canonical += "::" + std::to_string(r->gpibSecondary);
  }
  r->canonical += "::INSTR";
  return true;
}

// Serves both VXI and GPIB-VXI. SERVANT is not a class word behind GPIB-VXI; there it stays in
// parts and fails as a logical address.
bool ParseVxi(std::vector<std::string> parts, bool viaGpib, ResourceName* r) {
  r->rsrcClass = viaGpib ? TakeClass(&parts, {"INSTR", "BACKPLANE", "MEMACC"})
                         : TakeClass(&parts, {"INSTR", "BACKPLANE", "MEMACC", "SERVANT"});
  std::string prefix = (viaGpib ? "GPIB-VXI" : "VXI") + std::to_string(r->board);
  if (r->rsrcClass == "MEMACC" || r->rsrcClass == "SERVANT") {
    if (!parts.empty()) return false;
    r->canonical = prefix + "::" + r->rsrcClass;
    return true;
  }
  if (parts.size() != 1) return false;
  // Logical addresses reach 511 for a VXI instrument alone; backplanes and everything behind
  // GPIB-VXI stop at 255.
  long max = (r->rsrcClass == "INSTR" && !viaGpib) ? 511 : 255;
  if (!ParseDecimal(parts[0], max, &r->logicalAddress)) return false;
  r->canonical = prefix + "::" + std::to_string(r->logicalAddress) + "::" + r->rsrcClass;
  return true;
}

bool ParseAsrl(std::vector<std::string> parts, ResourceName* r) {
  r->rsrcClass = TakeClass(&parts, {"INSTR"});
  std::string prefix = "ASRL" + std::to_string(r->board);
  if (parts.empty()) {
    r->canonical = prefix + "::INSTR";
    return true;
  }
  // A serial port of a serial-to-Ethernet device server: ASRL{b}::{host}::{port}::INSTR.
  if (parts.size() != 2 || !IsTextField(parts[0])) return false;
  if (!ParseDecimal(parts[1], 0xFFFF, &r->port)) return false;
  r->serialOverEthernet = true;
  r->host = parts[0];
  r->canonical = prefix + "::" + r->host + "::" + std::to_string(r->port) + "::INSTR";
  return true;
}

// Matches word in any letter case with at least one digit behind it: "slot3" gives 3 for SLOT,
// while "SLOT" alone fails.
bool ParsePrefixedNumber(const std::string& text, const char* word, long max, int* value) {
  size_t n = std::char_traits<char>::length(word);
  if (text.size() <= n || !IEquals(text.substr(0, n), word)) return false;
  return ParseDecimal(text.substr(n), max, value);
}

bool ParsePxi(std::vector<std::string> parts, ResourceName* r) {
  r->rsrcClass = TakeClass(&parts, {"INSTR", "BACKPLANE", "MEMACC"});
  std::string prefix = "PXI" + std::to_string(r->board) + "::";
  if (r->rsrcClass == "MEMACC") {
    if (!parts.empty()) return false;
    r->canonical = prefix + "MEMACC";
    return true;
  }
  if (r->rsrcClass == "BACKPLANE") {
    if (parts.size() != 1 || !ParseDecimal(parts[0], 255, &r->pxiChassis)) return false;
    r->canonical = prefix + std::to_string(r->pxiChassis) + "::BACKPLANE";
    return true;
  }
  if (parts.empty() || parts.size() > 3) return false;
  // A first part such as CHASSIS300 fails this test and falls through to the bus and device forms,
  // where it is refused as not a number.
  if (ParsePrefixedNumber(parts[0], "CHASSIS", 255, &r->pxiChassis)) {
    if (parts.size() < 2 || !ParsePrefixedNumber(parts[1], "SLOT", 31, &r->pxiSlot)) return false;
    r->pxiForm = PxiForm::kChassisSlot;
    r->canonical = prefix + "CHASSIS" + std::to_string(r->pxiChassis) + "::SLOT" +
                   std::to_string(r->pxiSlot);
    if (parts.size() == 3) {
      if (!ParsePrefixedNumber(parts[2], "FUNC", 7, &r->pxiFunction)) return false;
      r->canonical += "::FUNC" + std::to_string(r->pxiFunction);
    }
    r->canonical += "::INSTR";
    return true;
  }
  r->pxiForm = PxiForm::kBusDevice;
  size_t dash = parts[0].find('-');
  if (dash != std::string::npos) {
    // PXI{i}::{bus}-{dev}[.{func}]
    if (parts.size() != 1) return false;
    std::string bus = parts[0].substr(0, dash), rest = parts[0].substr(dash + 1);
    size_t dot = rest.find('.');
    if (!ParseDecimal(bus, 255, &r->pxiBus)) return false;
    // When there is no dot, substr(0, npos) takes the whole rest. "3-12.0" gives bus 3, device 12,
    // function 0; "3-12" leaves the function at -1.
    if (!ParseDecimal(rest.substr(0, dot), 31, &r->pxiDevice)) return false;
    r->canonical = prefix + std::to_string(r->pxiBus) + "-" + std::to_string(r->pxiDevice);
    if (dot != std::string::npos) {
      if (!ParseDecimal(rest.substr(dot + 1), 7, &r->pxiFunction)) return false;
      r->canonical += "." + std::to_string(r->pxiFunction);
    }
  } else {
    // PXI{bus}::{dev}[::{func}]: the interface number is the bus number.
    if (parts.size() > 2 || !ParseDecimal(parts[0], 31, &r->pxiDevice)) return false;
    r->pxiBus = r->board;
    r->canonical = prefix + std::to_string(r->pxiDevice);
    if (parts.size() == 2) {
      if (!ParseDecimal(parts[1], 7, &r->pxiFunction)) return false;
      r->canonical += "::" + std::to_string(r->pxiFunction);
    }
  }
  r->canonical += "::INSTR";
  return true;
}

bool ParseTcpip(std::vector<std::string> parts, ResourceName* r) {
  r->rsrcClass = TakeClass(&parts, {"INSTR", "SOCKET"});
  std::string prefix = "TCPIP" + std::to_string(r->board) + "::";
  if (parts.empty() || parts.size() > 2 || !IsTextField(parts[0])) return false;
  r->host = parts[0];
  if (r->rsrcClass == "SOCKET") {
    if (parts.size() != 2 || !ParseDecimal(parts[1], 0xFFFF, &r->port)) return false;
    r->canonical = prefix + r->host + "::" + std::to_string(r->port) + "::SOCKET";
    return true;
  }
  if (parts.size() == 2) {
    if (!IsTextField(parts[1])) return false;
    r->deviceName = parts[1];
  } else {
    // Filled in before the canonical name is built, so "TCPIP::h" and "TCPIP0::h::inst0::INSTR"
    // expand to the same name.
    r->deviceName = "inst0";
  }
  r->canonical = prefix + r->host + "::" + r->deviceName + "::INSTR";
  return true;
}

bool ParseUsb(std::vector<std::string> parts, ResourceName* r) {
  r->rsrcClass = TakeClass(&parts, {"INSTR", "RAW"});
  if (parts.size() < 3 || parts.size() > 4) return false;
  if (!ParseUsbId(parts[0], &r->usbVendor) || !ParseUsbId(parts[1], &r->usbProduct)) return false;
  if (!IsTextField(parts[2])) return false;
  r->usbSerial = parts[2];
  if (parts.size() == 4 && !ParseDecimal(parts[3], 254, &r->usbInterface)) return false;
  char ids[32];
  // Ids are written as four hexadecimal digits whatever their spelling, so 4660 and 0x1234 both
  // give "0x1234". The two ids and separators take 16 characters.
  std::snprintf(ids, sizeof ids, "0x%04X::0x%04X::", r->usbVendor, r->usbProduct);
  r->canonical = "USB" + std::to_string(r->board) + "::" + ids + r->usbSerial + "::" +
                 std::to_string(r->usbInterface) + "::" + r->rsrcClass;
  return true;
}

// The word must be in upper case, as it is compared with the upper-cased text; the type selects
// the parser.
struct Interface {
  const char* word;
  uint16_t type;
};
// GPIB-VXI before GPIB: the longer word wins.
constexpr Interface kInterfaces[] = {{"GPIB-VXI", kIntfGpibVxi}, {"GPIB", kIntfGpib},
                                     {"VXI", kIntfVxi},          {"ASRL", kIntfAsrl},
                                     {"PXI", kIntfPxi},          {"TCPIP", kIntfTcpip},
                                     {"USB", kIntfUsb}};

}  // namespace

ViStatus ParseResourceName(const std::string& text, ResourceName* result) {
  if (text.empty() || text.size() > kMaxName) return kErrorInvRsrcName;
  std::string upper = ToUpperAscii(text);
  for (const Interface& intf : kInterfaces) {
    size_t n = std::char_traits<char>::length(intf.word);
    // compare clamps its range to the text, so a text shorter than the word just differs. Once a
    // word matches, the loop body returns in every case and later entries are not tried.
    if (upper.compare(0, n, intf.word) != 0) continue;
    size_t pos = n;
    while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) ++pos;
    ResourceName r;
    r.intfType = intf.type;
    int board = 0;
    // With no digits pos equals n and the board stays 0. The limit 0xFFFF makes the cast to
    // uint16_t below lossless.
    if (pos > n && !ParseDecimal(text.substr(n, pos - n), 0xFFFF, &board)) return kErrorInvRsrcName;
    r.board = static_cast<uint16_t>(board);
    std::vector<std::string> parts;
    if (pos < text.size()) {
      // Refuses anything but a separator after the board: "GPIBX::5" stops here at "X:". A text
      // that ends at the board leaves parts empty, which ParseAsrl accepts and the other parsers
      // refuse.
      if (text.compare(pos, 2, "::") != 0) return kErrorInvRsrcName;
      parts = SplitParts(text.substr(pos + 2));
      for (const std::string& p : parts) {
        if (p.empty()) return kErrorInvRsrcName;
      }
    }
    // Stays false for an interface type without a case, so a table entry added without its parser
    // is refused.
    bool ok = false;
    switch (intf.type) {
      case kIntfGpib: ok = ParseGpib(parts, &r); break;
      case kIntfVxi: ok = ParseVxi(parts, false, &r); break;
      case kIntfGpibVxi: ok = ParseVxi(parts, true, &r); break;
      case kIntfAsrl: ok = ParseAsrl(parts, &r); break;
      case kIntfPxi: ok = ParsePxi(parts, &r); break;
      case kIntfTcpip: ok = ParseTcpip(parts, &r); break;
      case kIntfUsb: ok = ParseUsb(parts, &r); break;
    }
    if (!ok || r.canonical.size() > kMaxName) return kErrorInvRsrcName;
    *result = std::move(r);
    return kSuccess;
  }
  return kErrorInvRsrcName;
}

}  // namespace simvisa
