/*
 * Checks the resource-name functions against tables of names with their expected results. The
 * classifier table covers letter case, range limits and broken grammar; the field parsers get
 * their own tables, which compare outputs only for names that should be accepted. Those tables
 * preset the outputs to marker values before each parse, so that a value left unwritten shows up.
 * The tests share no mutable state and can run in any order.
 */
#include "config/RsrcNameGrammar.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct ClassCase {
  const char* name;
  int expected;
};

// Several limits appear as a pair, the last value accepted and the first refused: ASRL256 and
// ASRL257, VXI 511 and 512. A broken name stays with its prefix: "VXI1::2::INSTR" is NONE, while
// "PXI0::MEMACC", whose prefix no rule claims, is OTHER. Leading zeros fail in VXI names: 07 takes
// two digits where the value 7 needs one. "AB::c" fails because only one character follows the
// double colon.
const ClassCase kClassCases[] = {
    // GPIB
    {"GPIB0::5::INSTR", RSRC_CLASS_GPIB_INSTR},
    {"gpib0::5::instr", RSRC_CLASS_GPIB_INSTR},
    {"GPIB::7::INSTR", RSRC_CLASS_GPIB_INSTR},
    {"GPIB99::30::30::INSTR", RSRC_CLASS_GPIB_INSTR},
    {"GPIB0::31::INSTR", RSRC_CLASS_NONE},
    {"GPIB100::1::INSTR", RSRC_CLASS_NONE},
    {"GPIB0::1::31::INSTR", RSRC_CLASS_NONE},
    {"GPIB0::5::65535::INSTR", RSRC_CLASS_NONE},  // a written 65535 is no missing address
    {"gpib::5::065535::instr", RSRC_CLASS_NONE},
    {"GPIB0::INTFC", RSRC_CLASS_NONE},
    {"GPIB70000::1::INSTR", RSRC_CLASS_NONE},  // board beyond 16 bits is no board 0
    {"GPIB0::5::INSTR::X", RSRC_CLASS_NONE},
    // Serial
    {"ASRL1::INSTR", RSRC_CLASS_ASRL_INSTR},
    {"ASRL256", RSRC_CLASS_ASRL_INSTR},
    {"asrl7::instr", RSRC_CLASS_ASRL_INSTR},
    {"ASRL0::INSTR", RSRC_CLASS_NONE},
    {"ASRL257::INSTR", RSRC_CLASS_NONE},
    {"ASRL1::INTFC", RSRC_CLASS_NONE},
    {"ASRL::10.0.0.5::3::INSTR", RSRC_CLASS_ASRL_ENET_INSTR},
    {"ASRL0::devsrv::8::INSTR", RSRC_CLASS_ASRL_ENET_INSTR},
    {"ASRL0::devsrv::0::INSTR", RSRC_CLASS_NONE},
    {"ASRL0::devsrv::9::INSTR", RSRC_CLASS_NONE},
    {"ASRL1::devsrv::3::INSTR", RSRC_CLASS_NONE},
    {"ASRL0::devsrv::3::RAW", RSRC_CLASS_NONE},
    // VXI and GPIB-VXI
    {"VXI::0::INSTR", RSRC_CLASS_VXI_INSTR},
    {"VXI0::511", RSRC_CLASS_VXI_INSTR},
    {"VXI::MEMACC", RSRC_CLASS_VXI_MEMACC},
    {"VXI0::MEMACC", RSRC_CLASS_VXI_MEMACC},
    {"VXI1::2::INSTR", RSRC_CLASS_NONE},
    {"VXI0::512::INSTR", RSRC_CLASS_NONE},
    {"VXI0::07::INSTR", RSRC_CLASS_NONE},
    {"VXI00::1::INSTR", RSRC_CLASS_NONE},
    {"VXI0::1::INSTRX", RSRC_CLASS_NONE},
    {"GPIB-VXI::255::INSTR", RSRC_CLASS_GPIB_VXI_INSTR},
    {"GPIB-VXI30::0", RSRC_CLASS_GPIB_VXI_INSTR},
    {"GPIB-VXI31::1::INSTR", RSRC_CLASS_NONE},
    {"GPIB-VXI05::1::INSTR", RSRC_CLASS_NONE},
    {"GPIB-VXI::256::INSTR", RSRC_CLASS_NONE},
    {"GPIB-VXI2::MEMACC", RSRC_CLASS_GPIB_VXI_MEMACC},
    // TCP/IP
    {"TCPIP::host::INSTR", RSRC_CLASS_TCPIP},
    {"TCPIP3::host::inst0::INSTR", RSRC_CLASS_TCPIP},
    {"TCPIP0::host::5025::SOCKET", RSRC_CLASS_TCPIP},
    {"tcpip0::192.168.0.2::inst0::instr", RSRC_CLASS_TCPIP},
    {"TCPIP0::host::INTFC", RSRC_CLASS_NONE},
    {"TCPIP0::host", RSRC_CLASS_NONE},
    // USB
    {"USB0::0x1234::0x5678::01A2B3C4::RAW", RSRC_CLASS_USB},
    {"usb::1234::99::sn::2::instr", RSRC_CLASS_USB},
    {"USB0::0x10000::0x5678::SN::INSTR", RSRC_CLASS_NONE},
    {"USB0::1::2::SN::256::INSTR", RSRC_CLASS_NONE},
    {"USB0::1::2::SN::INTFC", RSRC_CLASS_NONE},
    // Other shapes
    {"VISA://host/GPIB0::1::INSTR", RSRC_CLASS_VISA_URL},
    {"PXI0::MEMACC", RSRC_CLASS_OTHER},
    {"PXI0::3-12.0::INSTR", RSRC_CLASS_OTHER},
    {"::ab", RSRC_CLASS_OTHER},
    {"A::", RSRC_CLASS_NONE},
    {"AB::c", RSRC_CLASS_NONE},
    {"AB:c::dd", RSRC_CLASS_NONE},
    {"myScope", RSRC_CLASS_NONE},
    {"", RSRC_CLASS_NONE},
};

TEST(ClassifyRsrcNameTest, Table) {
  for (const ClassCase& c : kClassCases) {
    EXPECT_EQ(ClassifyRsrcName(c.name), c.expected) << c.name;
  }
}

TEST(ClassifyRsrcNameTest, OverlongAndNullNamesAreRejected) {
  EXPECT_EQ(ClassifyRsrcName(nullptr), RSRC_CLASS_NONE);
  // The prefix takes 6 characters, so 249 letters bring the name to exactly 255.
  std::string longest = "PXI0::" + std::string(kRsrcNameMaxLength - 6, 'a');
  EXPECT_EQ(ClassifyRsrcName(longest.c_str()), RSRC_CLASS_OTHER);
  std::string overlong = longest + "a";
  EXPECT_EQ(ClassifyRsrcName(overlong.c_str()), RSRC_CLASS_NONE);
  // A host that fills the whole name still fits the field buffers.
  std::string tcpip = "TCPIP0::" + std::string(kRsrcNameMaxLength - 15, 'h') + "::INSTR";
  // Prefix and class word take 8 + 7 = 15 characters, which leaves 240 for the host.
  EXPECT_EQ(ClassifyRsrcName(tcpip.c_str()), RSRC_CLASS_TCPIP);
}

struct GpibCase {
  const char* name;
  int ok;
  uint16_t board, primary, secondary;
  // The secondary address goes in as secondary + 0x60: 3 gives 0x63, so 5 and 3 pack to 0x6305.
  // Only the low byte of the sum survives: 65534 + 0x60 is 0x1005E, which leaves 0x5E.
  int32_t packed;
};

TEST(ParseGpibInstrNameTest, Table) {
  const GpibCase cases[] = {
      {"GPIB0::5::3::INSTR", 1, 0, 5, 3, 0x6305},
      {"GPIB::7::INSTR", 1, 0, 7, 0xFFFF, 7},
      {"GPIB2::12::INSTR", 1, 2, 12, 0xFFFF, 12},
      {"GPIB::1::30::INSTR", 1, 0, 1, 30, 0x7E01},
      {"GPIB0::31::INSTR", 1, 0, 31, 0xFFFF, 31},  // no range check here
      {"gpib0::5::instr", 0, 0, 0, 0, 0},           // case-sensitive
      {"GPIB0::5", 0, 0, 0, 0, 0},
      {"GPIB0::5::INSTR ", 0, 0, 0, 0, 0},
      {"GPIB0::INTFC", 0, 0, 0, 0, 0},
      {"GPIB0::65536::INSTR", 0, 0, 0, 0, 0},
      {"GPIB0::5::65534::INSTR", 1, 0, 5, 65534, 0x5E05},
      {"GPIB0::5::65535::INSTR", 0, 0, 0, 0, 0},  // would read as no secondary address
      {"GPIB::5::065535::INSTR", 0, 0, 0, 0, 0},
  };
  for (const GpibCase& c : cases) {
    // No accepted row expects board 1, secondary 1 or a packed value of -1, so an output the
    // parser failed to write is noticed.
    uint16_t board = 1, primary = 1, secondary = 1;
    int32_t packed = -1;
    ASSERT_EQ(ParseGpibInstrName(c.name, &board, &primary, &secondary, &packed), c.ok) << c.name;
    // After a failure the outputs hold no agreed value, so the zeros in refused rows are fillers.
    if (!c.ok) continue;
    EXPECT_EQ(board, c.board) << c.name;
    EXPECT_EQ(primary, c.primary) << c.name;
    EXPECT_EQ(secondary, c.secondary) << c.name;
    EXPECT_EQ(packed, c.packed) << c.name;
  }
  EXPECT_EQ(ParseGpibInstrName("GPIB0::5::INSTR", nullptr, nullptr, nullptr, nullptr), 1);
}

// The port is held to 16 bits, not to the classifier's range: port 0 is accepted, although
// ClassifyRsrcName gives NONE for "ASRL0::INSTR", and 99999 is refused because it does not fit.
TEST(ParseAsrlInstrNameTest, Table) {
  const struct {
    const char* name;
    int ok;
    uint16_t port;
  } cases[] = {
      {"ASRL1::INSTR", 1, 1}, {"ASRL12", 1, 12},        {"ASRL0::INSTR", 1, 0},
      {"asrl1::INSTR", 0, 0}, {"ASRL::INSTR", 0, 0},    {"ASRL1::INSTR::X", 0, 0},
      {"ASRL1::", 0, 0},      {"ASRL99999::INSTR", 0, 0},
  };
  for (const auto& c : cases) {
    uint16_t port = 777;
    ASSERT_EQ(ParseAsrlInstrName(c.name, &port), c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(port, c.port) << c.name;
    }
  }
}

// The class word decides what the middle field is: before SOCKET, 5025 is a port and "abc" is
// refused; before INSTR, 5025 is a device name and the port stays unwritten. Board 1 fails here,
// though the classifier accepts "TCPIP3::host::inst0::INSTR".
TEST(ParseTcpipNameTest, Table) {
  const struct {
    const char* name;
    int ok;
    const char* cls;
    const char* host;
    const char* device;  // nullptr: not written
    int port;            // -1: not written
  } cases[] = {
      {"TCPIP0::10.1.2.3::5025::SOCKET", 1, "SOCKET", "10.1.2.3", nullptr, 5025},
      {"TCPIP::scope::INSTR", 1, "INSTR", "scope", "", -1},
      {"TCPIP0::scope::inst0::INSTR", 1, "INSTR", "scope", "inst0", -1},
      {"TCPIP0::scope::5025::INSTR", 1, "INSTR", "scope", "5025", -1},
      {"TCPIP1::scope::INSTR", 0, "", "", nullptr, -1},
      {"TCPIP0::scope::abc::SOCKET", 0, "", "", nullptr, -1},
      {"TCPIP0::scope::INSTRX", 0, "", "", nullptr, -1},
      {"TCPIP0::scope::inst0::INSTR::", 0, "", "", nullptr, -1},
      {"TCPIP0::::INSTR", 0, "", "", nullptr, -1},
      {"tcpip0::scope::INSTR", 0, "", "", nullptr, -1},
  };
  for (const auto& c : cases) {
    char cls[kRsrcFieldBufferSize] = "";
    char host[kRsrcFieldBufferSize] = "";
    // This text must survive the SOCKET form, which does not write the device, and be replaced by
    // "" for {host}::INSTR.
    char device[kRsrcFieldBufferSize] = "untouched";
    uint16_t port = 1;
    ASSERT_EQ(ParseTcpipName(c.name, cls, host, device, &port), c.ok) << c.name;
    if (!c.ok) continue;
    EXPECT_STREQ(cls, c.cls) << c.name;
    EXPECT_STREQ(host, c.host) << c.name;
    EXPECT_STREQ(device, c.device ? c.device : "untouched") << c.name;
    // A port of -1 in the table stands for the preset 1 left in place.
    EXPECT_EQ(port, c.port < 0 ? 1 : c.port) << c.name;
  }
  char cls[kRsrcFieldBufferSize];
  EXPECT_EQ(ParseTcpipName("TCPIP::scope::INSTR", cls, nullptr, nullptr, nullptr), 0);
}

// The ids follow C integer syntax: 0X00ff is 255, 010 is octal 8 and 1234 is decimal. The
// interface number stops at 255, so 256 is refused instead of wrapping to 0 in its uint8_t.
TEST(ParseUsbNameTest, Table) {
  const struct {
    const char* name;
    int ok;
    uint16_t board, vendor, product;
    uint8_t intf;
    const char* serial;
  } cases[] = {
      {"USB0::0x1234::0x5678::01A2B3C4::RAW", 1, 0, 0x1234, 0x5678, 0, "01A2B3C4"},
      {"USB::1234::99::SN::2::INSTR", 1, 0, 1234, 99, 2, "SN"},
      {"USB3::0X00ff::010::SN-1::255::INSTR", 1, 3, 0xFF, 8, 255, "SN-1"},
      {"USB0::0x10000::1::SN::INSTR", 0, 0, 0, 0, 0, ""},
      {"USB0::1::2::SN::256::INSTR", 0, 0, 0, 0, 0, ""},
      {"USB0::1::2::SN::INTFC", 0, 0, 0, 0, 0, ""},
      {"USB0::1::2::SN::INSTR::X", 0, 0, 0, 0, 0, ""},
      {"USB0::1::2::::INSTR", 0, 0, 0, 0, 0, ""},
      {"USB0::09::2::SN::INSTR", 0, 0, 0, 0, 0, ""},  // 0 starts octal; 9 is no digit
      {"usb0::1::2::SN::INSTR", 0, 0, 0, 0, 0, ""},
  };
  for (const auto& c : cases) {
    uint16_t board = 9, vendor = 9, product = 9;
    // The preset 9 must become 0 when the name has no interface number, as in the first row.
    uint8_t intf = 9;
    char serial[kUsbSerialBufferSize] = "";
    ASSERT_EQ(ParseUsbName(c.name, &board, &vendor, &product, &intf, serial), c.ok) << c.name;
    if (!c.ok) continue;
    EXPECT_EQ(board, c.board) << c.name;
    EXPECT_EQ(vendor, c.vendor) << c.name;
    EXPECT_EQ(product, c.product) << c.name;
    EXPECT_EQ(intf, c.intf) << c.name;
    EXPECT_STREQ(serial, c.serial) << c.name;
  }
}

TEST(ParseUsbNameTest, SerialNumberLongerThanItsBufferIsRejected) {
  // 127 characters and the terminator fill the 128-byte buffer exactly.
  std::string fits = "USB0::1::2::" + std::string(127, 'S') + "::INSTR";
  char serial[kUsbSerialBufferSize];
  EXPECT_EQ(ParseUsbName(fits.c_str(), nullptr, nullptr, nullptr, nullptr, serial), 1);
  EXPECT_EQ(std::string(serial), std::string(127, 'S'));
  std::string overlong = "USB0::1::2::" + std::string(128, 'S') + "::INSTR";
  EXPECT_EQ(ParseUsbName(overlong.c_str(), nullptr, nullptr, nullptr, nullptr, serial), 0);
  // The whole name is only 147 characters, so the serial limit refuses it, not the name limit; the
  // classifier passes no serial buffer and still gets the refusal.
  EXPECT_EQ(ClassifyRsrcName(overlong.c_str()), RSRC_CLASS_NONE);
}

TEST(AliasAndComparisonTest, Tables) {
  const struct {
    const char* text;
    int valid;
  } aliases[] = {{"Scope_1", 1}, {"", 1},     {"my scope", 0},
                 {"a:b", 0},     {"it's", 0}, {"say\"hi\"", 0}};
  for (const auto& a : aliases) EXPECT_EQ(IsValidAliasName(a.text), a.valid) << a.text;
  // A null pointer is refused while the empty text is valid, so the two are not interchangeable.
  EXPECT_EQ(IsValidAliasName(nullptr), 0);

  // The trailing blank in the second pair makes the lengths differ, which is enough for a
  // mismatch.
  const struct {
    const char* a;
    const char* b;
    int equal;
  } pairs[] = {{"GPIB0::5::INSTR", "gpib0::5::instr", 1},
               {"GPIB0::5::INSTR", "GPIB0::5::INSTR ", 0},
               {"", "", 1},
               {"abc", "abd", 0},
               {"\xE9", "\xC9", 0}};  // only ASCII letters fold
  for (const auto& p : pairs) EXPECT_EQ(RsrcNameEqualNoCase(p.a, p.b), p.equal) << p.a;
  EXPECT_EQ(RsrcNameEqualNoCase(nullptr, "a"), 0);
}

}  // namespace
