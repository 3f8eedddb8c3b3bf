// Resource-name grammar: the classifier ignores letter case, and it agrees with the field
// parsers: a name a parser accepts (with fields in range) is of that parser's class, and a
// name of that class parses once upper-cased.
//
// Input: a name, a NUL, a second name (for the comparison).
#include <cstring>
#include <string>

#include "config/RsrcNameGrammar.h"
#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzTargets.h"

namespace zufuzz {
namespace {

// Classifies one fuzzed name, checks that neither upper nor lower case changes the class, then
// passes name and class to one helper per name family. The GPIB, serial and USB helpers work in
// both directions: a parsed name must have the family's class, and a name of that class must parse
// after upper-casing. The TCPIP helper holds only the first direction, but also rebuilds the name
// from its fields. The case helpers shift ASCII letters alone, by 32, so other bytes pass
// unchanged and no locale is involved.
std::string Upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return s;
}

std::string Lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return s;
}

// Only the name is upper-cased, so the prefix must be given in upper case. A name shorter than the
// prefix compares unequal.
bool StartsWithNoCase(const std::string& s, const char* prefix) {
  return Upper(s.substr(0, std::strlen(prefix))) == prefix;
}

// A new class constant has to be listed here too, or CheckRsrcName fails on the first name that
// gets it.
bool IsKnownClass(int c) {
  switch (c) {
    case RSRC_CLASS_NONE: case RSRC_CLASS_VXI_INSTR: case RSRC_CLASS_GPIB_INSTR:
    case RSRC_CLASS_ASRL_INSTR: case RSRC_CLASS_ASRL_ENET_INSTR: case RSRC_CLASS_TCPIP:
    case RSRC_CLASS_GPIB_VXI_INSTR: case RSRC_CLASS_VXI_MEMACC: case RSRC_CLASS_GPIB_VXI_MEMACC:
    case RSRC_CLASS_VISA_URL: case RSRC_CLASS_USB: case RSRC_CLASS_OTHER:
      return true;
    default:
      return false;
  }
}

// CheckGpib does not require the parser to refuse numbers beyond these limits; it only ties the
// class to names within them. 0xFFFF means no secondary address.
bool GpibInRange(uint16_t board, uint16_t primary, uint16_t secondary) {
  return board < 100 && primary <= 30 && (secondary == 0xFFFF || secondary <= 30);
}

void CheckGpib(const std::string& name, int cls) {
  uint16_t board = 0, primary = 0, secondary = 0;
  // The expected value lies between 0 and 0xFFFF, so -1 shows up if the parser accepts a name
  // without writing this output.
  int32_t packed = -1;
  if (ParseGpibInstrName(name.c_str(), &board, &primary, &secondary, &packed)) {
    // The primary goes in the low byte and the secondary plus 0x60 in the next one. Primary 5 with
    // secondary 7 gives 0x6705; primary 5 alone gives 5.
    int32_t expected = primary & 0xFF;
    if (secondary != 0xFFFF) expected |= ((secondary + 0x60) & 0xFF) << 8;
    FUZZ_CHECK(packed == expected, "packed address " + std::to_string(packed));
    // Three fields before INSTR mean a secondary address, which 0xFFFF must not hide.
    size_t colons = 0;
    for (size_t at = name.find("::"); at != std::string::npos; at = name.find("::", at + 2)) ++colons;
    // The rule holds both ways: GPIB0::5::INSTR must give 0xFFFF, and a name with a third
    // separator must not, even if the number written there is 65535.
    FUZZ_CHECK((secondary == 0xFFFF) == (colons == 2),
               "secondary " + std::to_string(secondary) + " with " + std::to_string(colons) +
                   " field separators");
    // Outputs are optional.
    FUZZ_CHECK(ParseGpibInstrName(name.c_str(), nullptr, nullptr, nullptr, nullptr) == 1,
               "result depends on the outputs asked for");
    if (GpibInRange(board, primary, secondary)) {
      FUZZ_CHECK(cls == RSRC_CLASS_GPIB_INSTR, "parsed GPIB name of class " + std::to_string(cls));
    }
  }
  if (cls == RSRC_CLASS_GPIB_INSTR) {
    // The call refills all three fields from the upper-cased name, and && makes the range test run
    // after that.
    FUZZ_CHECK(ParseGpibInstrName(Upper(name).c_str(), &board, &primary, &secondary, nullptr) &&
                   GpibInRange(board, primary, secondary),
               "GPIB class but the parser refuses the upper-cased name");
  }
}

void CheckAsrl(const std::string& name, int cls) {
  uint16_t port = 0;
  // A port outside 1 to 256 may still parse; the class is then left open.
  if (ParseAsrlInstrName(name.c_str(), &port) && port >= 1 && port <= 256) {
    FUZZ_CHECK(cls == RSRC_CLASS_ASRL_INSTR, "parsed serial name of class " + std::to_string(cls));
  }
  if (cls == RSRC_CLASS_ASRL_INSTR) {
    FUZZ_CHECK(ParseAsrlInstrName(Upper(name).c_str(), &port) && port >= 1 && port <= 256,
               "serial class but the parser refuses the upper-cased name");
  }
}

void CheckTcpip(const std::string& name, int cls) {
  char rsrcClass[kRsrcFieldBufferSize] = "";
  char host[kRsrcFieldBufferSize] = "";
  // The marker shows whether the parser wrote the device: a socket name must leave it alone, while
  // an INSTR name must replace it, if only with an empty string.
  char device[kRsrcFieldBufferSize] = "\x01";
  uint16_t port = 0;
  if (!ParseTcpipName(name.c_str(), rsrcClass, host, device, &port)) return;
  FUZZ_CHECK(cls == RSRC_CLASS_TCPIP, "parsed TCPIP name of class " + std::to_string(cls));
  const std::string prefix = name.compare(0, 7, "TCPIP::") == 0 ? "TCPIP::" : "TCPIP0::";
  FUZZ_CHECK(host[0] != '\0' && std::strchr(host, ':') == nullptr, "host " + Quoted(host));
  if (std::strcmp(rsrcClass, "INSTR") == 0) {
    // The comparison is byte for byte, so an absent device must come back empty rather than as a
    // default: TCPIP0::h::INSTR rebuilds without a device part, TCPIP0::h::inst0::INSTR with
    // "inst0". It also limits accepted INSTR names to these two prefixes in upper case.
    std::string rebuilt = prefix + host + (device[0] ? std::string("::") + device : "") + "::INSTR";
    FUZZ_CHECK(rebuilt == name, "fields rebuild " + Quoted(rebuilt));
  } else {
    FUZZ_CHECK(std::strcmp(rsrcClass, "SOCKET") == 0, "class " + Quoted(rsrcClass));
    FUZZ_CHECK(std::strcmp(device, "\x01") == 0, "device name written for a socket");
    std::string head = prefix + host + "::";
    FUZZ_CHECK(name.compare(0, head.size(), head) == 0, "host does not lead the name");
  }
}

void CheckUsb(const std::string& name, int cls) {
  uint16_t board = 0, vendor = 0, product = 0;
  uint8_t interfaceNumber = 0;
  char serial[kUsbSerialBufferSize];
  if (ParseUsbName(name.c_str(), &board, &vendor, &product, &interfaceNumber, serial)) {
    FUZZ_CHECK(cls == RSRC_CLASS_USB, "parsed USB name of class " + std::to_string(cls));
    // The buffer starts uninitialised, so these reads rely on the parser storing a terminated
    // string whenever it accepts.
    FUZZ_CHECK(serial[0] != '\0' && std::strchr(serial, ':') == nullptr &&
                   std::strlen(serial) < kUsbSerialBufferSize,
               "serial " + Quoted(serial));
    // Searching with both separators catches a shortened serial: "::AB::" is not found in a name
    // holding "::ABC::".
    FUZZ_CHECK(name.find(std::string("::") + serial + "::") != std::string::npos,
               "serial not taken from the name");
  }
  if (cls == RSRC_CLASS_USB) {
    FUZZ_CHECK(ParseUsbName(Upper(name).c_str(), nullptr, nullptr, nullptr, nullptr, nullptr),
               "USB class but the parser refuses the upper-cased name");
  }
}

}  // namespace

void CheckRsrcName(const uint8_t* data, size_t size) {
  InputReader in(data, size);
  const std::string name = in.Text();
  const std::string other = in.Text();

  const int cls = ClassifyRsrcName(name.c_str());
  FUZZ_CHECK(IsKnownClass(cls), "class " + std::to_string(cls));
  FUZZ_CHECK(ClassifyRsrcName(Upper(name).c_str()) == cls, "upper case changes the class");
  FUZZ_CHECK(ClassifyRsrcName(Lower(name).c_str()) == cls, "lower case changes the class");
  if (name.size() > kRsrcNameMaxLength) {
    FUZZ_CHECK(cls == RSRC_CLASS_NONE, "overlong name classified");
  }
  // A malformed name with a known prefix must not end up in this class, which is kept for other
  // prefixes and still needs a double colon.
  if (cls == RSRC_CLASS_OTHER) {
    for (const char* prefix : {"VXI", "GPIB", "ASRL", "TCPIP", "USB", "VISA://"}) {
      FUZZ_CHECK(!StartsWithNoCase(name, prefix), std::string("999 for a name beginning ") + prefix);
    }
    FUZZ_CHECK(name.find("::") != std::string::npos, "999 without a double colon");
  }
  if (cls == RSRC_CLASS_VISA_URL) FUZZ_CHECK(StartsWithNoCase(name, "VISA://"), "URL class");

  CheckGpib(name, cls);
  CheckAsrl(name, cls);
  CheckTcpip(name, cls);
  CheckUsb(name, cls);

  // A space, a colon or either quote rules an alias out. By this test an empty name is a valid
  // alias, so IsValidAliasName must return 1 for it.
  const bool alias = name.find_first_of(" :'\"") == std::string::npos;
  FUZZ_CHECK(IsValidAliasName(name.c_str()) == (alias ? 1 : 0), "alias rule");

  FUZZ_CHECK(RsrcNameEqualNoCase(name.c_str(), Lower(name).c_str()) == 1, "not equal to itself");
  const int equal = RsrcNameEqualNoCase(name.c_str(), other.c_str());
  FUZZ_CHECK(equal == RsrcNameEqualNoCase(other.c_str(), name.c_str()), "comparison not symmetric");
  // The result must be exactly 0 or 1, and bytes outside the ASCII letters must match exactly.
  FUZZ_CHECK(equal == (Upper(name) == Upper(other) ? 1 : 0), "comparison disagrees with upper case");
}

}  // namespace zufuzz
