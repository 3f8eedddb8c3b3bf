/*
 * Checks ParseResourceName against one table of names, first by itself and then beside PyVISA's
 * parser, which runs as a separate process. The comparison writes the table's names to a file, one
 * a line, and reads one result line per row in the same order, so rows and lines must stay in
 * step. Each row states how the two parsers are expected to relate, and a difference that
 * disappears fails the test just as a new one does. Two smaller tests cover the length limit and
 * the fields that the table does not hold.
 */
#include "simvisa/ResourceName.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "simvisa/TestSupport.h"
#include "simvisa/VisaConstants.h"

namespace simvisa {
namespace {

// How PyVISA's parser relates to the standard on a name. PyVISA is laxer in places (no
// range checks, a board that is not a number) and stricter in others (class words only in
// upper case, no PXI instrument forms, no serial ports of device servers).
enum class PyVisa {
  kAgrees,    // both accept with the same fields, or both reject
  kAccepts,   // PyVISA accepts what the standard rejects
  kRejects,   // PyVISA rejects what the standard accepts
  kMisreads,  // both accept, PyVISA reads the fields differently
};

// For an invalid name the board, class and canonical columns are fillers that no test reads; text,
// type and pyvisa still count.
struct NameCase {
  const char* text;
  uint16_t type;          // 0: the name is invalid
  uint16_t board;
  const char* rsrcClass;
  const char* canonical;
  PyVisa pyvisa;
};

// Works as a marker because the VISA interface types are numbered from 1.
constexpr uint16_t kBad = 0;

// Many rows sit in pairs around a limit, such as VXI addresses 511 and 512. A new row needs a
// verdict for PyVISA too, and its text must not contain a line break, since the names are passed
// on one per line.
const NameCase kNames[] = {
    // GPIB: board 0 and class INSTR when omitted, primary and secondary 0..30.
    {"GPIB::5", kIntfGpib, 0, "INSTR", "GPIB0::5::INSTR", PyVisa::kAgrees},
    {"gpib1::5::instr", kIntfGpib, 1, "INSTR", "GPIB1::5::INSTR", PyVisa::kMisreads},
    {"GPIB0::5::7::INSTR", kIntfGpib, 0, "INSTR", "GPIB0::5::7::INSTR", PyVisa::kAgrees},
    {"GPIB0::INTFC", kIntfGpib, 0, "INTFC", "GPIB0::INTFC", PyVisa::kAgrees},
    {"GPIB2::SERVANT", kIntfGpib, 2, "SERVANT", "GPIB2::SERVANT", PyVisa::kMisreads},
    {"GPIB0::31::INSTR", kBad, 0, "", "", PyVisa::kAccepts},
    {"GPIB0::5::31", kBad, 0, "", "", PyVisa::kAccepts},
    {"GPIB0", kBad, 0, "", "", PyVisa::kAgrees},
    {"GPIB0::X::INSTR", kBad, 0, "", "", PyVisa::kAccepts},
    {"GPIBX::5", kBad, 0, "", "", PyVisa::kAccepts},
    {"GPIB0::::INSTR", kBad, 0, "", "", PyVisa::kAgrees},
    // VXI and GPIB-VXI.
    {"VXI::1", kIntfVxi, 0, "INSTR", "VXI0::1::INSTR", PyVisa::kAgrees},
    {"VXI0::1::BACKPLANE", kIntfVxi, 0, "BACKPLANE", "VXI0::1::BACKPLANE", PyVisa::kAgrees},
    {"VXI0::MEMACC", kIntfVxi, 0, "MEMACC", "VXI0::MEMACC", PyVisa::kAgrees},
    {"VXI1::SERVANT", kIntfVxi, 1, "SERVANT", "VXI1::SERVANT", PyVisa::kAgrees},
    {"VXI0::511", kIntfVxi, 0, "INSTR", "VXI0::511::INSTR", PyVisa::kAgrees},
    {"VXI0::512::INSTR", kBad, 0, "", "", PyVisa::kAccepts},
    {"GPIB-VXI::3", kIntfGpibVxi, 0, "INSTR", "GPIB-VXI0::3::INSTR", PyVisa::kMisreads},
    {"GPIB-VXI1::MEMACC", kIntfGpibVxi, 1, "MEMACC", "GPIB-VXI1::MEMACC", PyVisa::kMisreads},
    {"gpib-vxi0::2::backplane", kIntfGpibVxi, 0, "BACKPLANE", "GPIB-VXI0::2::BACKPLANE",
     PyVisa::kMisreads},
    // Serial ports, local and on a device server.
    {"ASRL1", kIntfAsrl, 1, "INSTR", "ASRL1::INSTR", PyVisa::kAgrees},
    {"asrl3::instr", kIntfAsrl, 3, "INSTR", "ASRL3::INSTR", PyVisa::kRejects},
    {"ASRL::INSTR", kIntfAsrl, 0, "INSTR", "ASRL0::INSTR", PyVisa::kAgrees},
    {"ASRL2::192.168.0.5::4001::INSTR", kIntfAsrl, 2, "INSTR", "ASRL2::192.168.0.5::4001::INSTR",
     PyVisa::kRejects},
    {"ASRL1::INTFC", kBad, 0, "", "", PyVisa::kAgrees},
    {"ASRL1::host::99999::INSTR", kBad, 0, "", "", PyVisa::kAgrees},
    // PXI: bus-device.function, bus::device::function, chassis and slot.
    {"PXI0::3-12.0::INSTR", kIntfPxi, 0, "INSTR", "PXI0::3-12.0::INSTR", PyVisa::kRejects},
    {"PXI0::3-12::INSTR", kIntfPxi, 0, "INSTR", "PXI0::3-12::INSTR", PyVisa::kRejects},
    {"PXI1::12::INSTR", kIntfPxi, 1, "INSTR", "PXI1::12::INSTR", PyVisa::kRejects},
    {"PXI0::12::2", kIntfPxi, 0, "INSTR", "PXI0::12::2::INSTR", PyVisa::kRejects},
    {"pxi0::chassis1::slot3::instr", kIntfPxi, 0, "INSTR", "PXI0::CHASSIS1::SLOT3::INSTR",
     PyVisa::kRejects},
    {"PXI0::CHASSIS1::SLOT3::FUNC1::INSTR", kIntfPxi, 0, "INSTR",
     "PXI0::CHASSIS1::SLOT3::FUNC1::INSTR", PyVisa::kRejects},
    {"PXI0::1::BACKPLANE", kIntfPxi, 0, "BACKPLANE", "PXI0::1::BACKPLANE", PyVisa::kAgrees},
    {"PXI0::MEMACC", kIntfPxi, 0, "MEMACC", "PXI0::MEMACC", PyVisa::kAgrees},
    {"PXI0::32::INSTR", kBad, 0, "", "", PyVisa::kAgrees},
    {"PXI0::3-12.8::INSTR", kBad, 0, "", "", PyVisa::kAgrees},
    {"PXI0::CHASSIS1::INSTR", kBad, 0, "", "", PyVisa::kAgrees},
    // TCPIP: device name inst0 when omitted, SOCKET needs a port.
    {"TCPIP::10.0.0.2", kIntfTcpip, 0, "INSTR", "TCPIP0::10.0.0.2::inst0::INSTR", PyVisa::kAgrees},
    {"TCPIP0::10.0.0.2::INSTR", kIntfTcpip, 0, "INSTR", "TCPIP0::10.0.0.2::inst0::INSTR",
     PyVisa::kAgrees},
    {"TCPIP1::scope.lab::hislip0::INSTR", kIntfTcpip, 1, "INSTR",
     "TCPIP1::scope.lab::hislip0::INSTR", PyVisa::kAgrees},
    {"TCPIP0::10.0.0.2::5025::SOCKET", kIntfTcpip, 0, "SOCKET", "TCPIP0::10.0.0.2::5025::SOCKET",
     PyVisa::kAgrees},
    {"tcpip::Host::5025::socket", kIntfTcpip, 0, "SOCKET", "TCPIP0::Host::5025::SOCKET",
     PyVisa::kRejects},
    {"TCPIP0::10.0.0.2::SOCKET", kBad, 0, "", "", PyVisa::kAgrees},
    {"TCPIP0::10.0.0.2::70000::SOCKET", kBad, 0, "", "", PyVisa::kAccepts},
    {"TCPIP0::INSTR", kBad, 0, "", "", PyVisa::kAgrees},
    {"TCPIP0::a b::INSTR", kBad, 0, "", "", PyVisa::kAccepts},
    // USB: ids in hexadecimal or decimal, interface number 0 when omitted.
    {"USB::0x1234::0x5678::SN42", kIntfUsb, 0, "INSTR", "USB0::0x1234::0x5678::SN42::0::INSTR",
     PyVisa::kAgrees},
    {"USB0::0x1234::0x5678::SN42::2::INSTR", kIntfUsb, 0, "INSTR",
     "USB0::0x1234::0x5678::SN42::2::INSTR", PyVisa::kAgrees},
    {"USB1::4660::22136::SN::RAW", kIntfUsb, 1, "RAW", "USB1::0x1234::0x5678::SN::0::RAW",
     PyVisa::kAgrees},
    {"USB0::0x1234::SN::INSTR", kBad, 0, "", "", PyVisa::kAgrees},
    {"USB0::0x12345::0x5678::SN::INSTR", kBad, 0, "", "", PyVisa::kAccepts},
    // Not names at all.
    {"", kBad, 0, "", "", PyVisa::kAgrees},
    {"FOO0::INSTR", kBad, 0, "", "", PyVisa::kAgrees},
    {"GPIB0::5::INSTR::", kBad, 0, "", "", PyVisa::kAgrees},
};

TEST(ResourceNameTest, ParsesTheTable) {
  for (const NameCase& c : kNames) {
    // Names the row in every failure message below, which would otherwise show the same source
    // line for all rows.
    SCOPED_TRACE(c.text);
    ResourceName r;
    ViStatus status = ParseResourceName(c.text, &r);
    if (c.type == kBad) {
      EXPECT_EQ(status, kErrorInvRsrcName);
      continue;
    }
    // An ASSERT leaves the whole test, so the rows after a valid name that is refused are not
    // checked in that run.
    ASSERT_EQ(status, kSuccess);
    EXPECT_EQ(r.intfType, c.type);
    EXPECT_EQ(r.board, c.board);
    EXPECT_EQ(r.rsrcClass, c.rsrcClass);
    EXPECT_EQ(r.canonical, c.canonical);
    // The expanded name reads back as itself.
    ResourceName again;
    // Expansion must settle after one step: "USB1::4660::22136::SN::RAW" becomes
    // "USB1::0x1234::0x5678::SN::0::RAW", and parsing that must give the same text again.
    ASSERT_EQ(ParseResourceName(r.canonical, &again), kSuccess);
    EXPECT_EQ(again.canonical, r.canonical);
  }
}

TEST(ResourceNameTest, NamesLongerThanTheBufferAreRefused) {
  ResourceName r;
  // The fixed text around the host has 22 characters, so the host gets 233 and the full name comes
  // to exactly 255. In the first check below the short form has 241 characters and passes the
  // check of the input, but expands to 256.
  std::string host(255 - std::string("TCPIP0::::inst0::INSTR").size(), 'h');
  // Fits as written, but the expanded form needs room for the board and device name.
  EXPECT_EQ(ParseResourceName("TCPIP::" + host + "h", &r), kErrorInvRsrcName);
  EXPECT_EQ(ParseResourceName("TCPIP0::" + host + "::inst0::INSTR", &r), kSuccess);
  EXPECT_EQ(r.canonical.size(), 255u);
  // One character more makes 256 as written, so this one is refused before any field is parsed.
  EXPECT_EQ(ParseResourceName("TCPIP0::" + host + "h::inst0::INSTR", &r), kErrorInvRsrcName);
  EXPECT_EQ(ParseResourceName(std::string(300, 'A'), &r), kErrorInvRsrcName);
  // Refused for its total length of 307 characters; the digit limit of ParseDecimal is not
  // reached.
  EXPECT_EQ(ParseResourceName("GPIB0::" + std::string(300, '1'), &r), kErrorInvRsrcName);
}

TEST(ResourceNameTest, FieldsOfEachInterface) {
  // One object can serve all the names, because a successful parse replaces the whole struct and
  // leaves no field of the name before.
  ResourceName r;
  ASSERT_EQ(ParseResourceName("GPIB3::12::4", &r), kSuccess);
  EXPECT_EQ(r.gpibPrimary, 12);
  EXPECT_EQ(r.gpibSecondary, 4);
  // With the dash form the bus comes from the text, so bus 5 differs from board 2; the form
  // without a dash, further down, takes the board as the bus.
  ASSERT_EQ(ParseResourceName("PXI2::5-7.3::INSTR", &r), kSuccess);
  EXPECT_EQ(r.pxiBus, 5);
  EXPECT_EQ(r.pxiDevice, 7);
  EXPECT_EQ(r.pxiFunction, 3);
  ASSERT_EQ(ParseResourceName("PXI4::9::INSTR", &r), kSuccess);
  EXPECT_EQ(r.pxiBus, 4);  // the interface number is the bus
  EXPECT_EQ(r.pxiDevice, 9);
  // Mixes the notations on purpose: the vendor is hexadecimal, while "10" without 0x must read as
  // ten and not as sixteen.
  ASSERT_EQ(ParseResourceName("USB0::0xABCD::10::X-1::3::INSTR", &r), kSuccess);
  EXPECT_EQ(r.usbVendor, 0xABCD);
  EXPECT_EQ(r.usbProduct, 10);
  EXPECT_EQ(r.usbSerial, "X-1");
  EXPECT_EQ(r.usbInterface, 3);
  // The class word is left out here, so both parts remain for the host and the port.
  ASSERT_EQ(ParseResourceName("ASRL7::ts.lab::4001", &r), kSuccess);
  EXPECT_TRUE(r.serialOverEthernet);
  EXPECT_EQ(r.host, "ts.lab");
  EXPECT_EQ(r.port, 4001);
}

// --- The same table through PyVISA's parser ----------------------------------------

std::string PythonInterpreter() {
  // Debian's interpreter first: python3-pyvisa installs for it, not for others on PATH.
  std::ifstream probe("/usr/bin/python3");
  // The stream tests true when the file could be opened for reading; otherwise the shell looks
  // python3 up on PATH.
  return probe ? "/usr/bin/python3" : "python3";
}

// Splits one line of the script's output at tabs: the first item is the status, the others are
// key=value. "ok", "board=0" and "class=INSTR" give three entries. The first '=' divides an item,
// so a value may contain more of them, and an item without one is dropped.
std::map<std::string, std::string> Fields(const std::string& line) {
  std::map<std::string, std::string> fields;
  std::istringstream in(line);
  std::string item;
  std::getline(in, item, '\t');
  fields["status"] = item;
  while (std::getline(in, item, '\t')) {
    size_t eq = item.find('=');
    if (eq != std::string::npos) fields[item.substr(0, eq)] = item.substr(eq + 1);
  }
  return fields;
}

// True when PyVISA's fields say the same as ours.
bool SameFields(const ResourceName& r, std::map<std::string, std::string> f, std::string* why) {
  // A key that PyVISA did not report counts as agreement, so only fields present on both sides can
  // differ. The map is taken by value because operator[] is not available on a const map.
  auto check = [&](const char* key, const std::string& ours) {
    if (!f.count(key) || f[key] == ours) return true;
    *why = std::string(key) + ": PyVISA " + f[key] + ", ours " + ours;
    return false;
  };
  auto number = [&](const char* key, int ours) {
    if (!f.count(key)) return true;
    // Base 0 reads "0x1234" and "4660" as the same number, which the USB ids need. Text that does
    // not start with a number gives 0.
    long theirs = std::strtol(f[key].c_str(), nullptr, 0);
    if (theirs == ours) return true;
    *why = std::string(key) + ": PyVISA " + f[key] + ", ours " + std::to_string(ours);
    return false;
  };
  // The && chain stops at the first difference, so a later check does not replace its explanation
  // in *why.
  bool same = check("type", std::to_string(r.intfType)) && check("board", std::to_string(r.board)) &&
              check("class", r.rsrcClass);
  // Types without a case here, serial ports and GPIB-VXI among them, are compared by type, board
  // and class alone.
  switch (r.intfType) {
    case kIntfGpib:
      same = same && number("primary_address", r.gpibPrimary);
      // PyVISA writes 0 for a name without a secondary address.
      same = same && number("secondary_address", r.gpibSecondary < 0 ? 0 : r.gpibSecondary);
      // number() would read a word in this place, such as "instr", as 0 and take it for a missing
      // secondary address. Looking for a character that is not a digit exposes such a misreading.
      if (f.count("secondary_address") &&
          f["secondary_address"].find_first_not_of("0123456789") != std::string::npos) {
        *why = "secondary_address: PyVISA " + f["secondary_address"];
        same = false;
      }
      break;
    case kIntfPxi:
      same = same && check("interface", std::to_string(r.board));
      // pxiChassis is -1 for names that carry no chassis, and there is then nothing to compare.
      if (r.pxiChassis >= 0) same = same && number("chassis_number", r.pxiChassis);
      break;
    case kIntfVxi:
      if (r.logicalAddress >= 0) same = same && number("vxi_logical_address", r.logicalAddress);
      break;
    case kIntfTcpip:
      same = same && check("host_address", r.host);
      if (r.rsrcClass == "SOCKET") same = same && number("port", r.port);
      else same = same && check("lan_device_name", r.deviceName);
      break;
    case kIntfUsb:
      same = same && number("manufacturer_id", r.usbVendor) && number("model_code", r.usbProduct) &&
             check("serial_number", r.usbSerial) &&
             number("usb_interface_number", r.usbInterface);
      break;
  }
  return same;
}

TEST(ResourceNameTest, AgreesWithPyVisaWhereTheTableSaysSo) {
  testing::TempDir dir;
  std::string names = dir.File("names.txt"), parsed = dir.File("parsed.txt");
  {
    std::ofstream out(names);
    // Every row is written, the invalid and the empty name included, so that line n of the output
    // belongs to row n.
    for (const NameCase& c : kNames) out << c.text << "\n";
  }
  std::string command = PythonInterpreter() + " " SIMVISA_PYVISA_SCRIPT " " + names + " > " +
                        parsed + " 2>/dev/null";
  int rc = std::system(command.c_str());
  // The shell exits with 127 when it cannot find the command; -1 means that no child process could
  // be run.
  if (rc == -1 || !WIFEXITED(rc) || WEXITSTATUS(rc) == 127) {
    GTEST_SKIP() << "no python3 to run PyVISA's parser";
  }
  // Status 3 is read as the script's sign that the PyVISA module is missing, so the script and
  // this test must agree on that number.
  if (WEXITSTATUS(rc) == 3) GTEST_SKIP() << "PyVISA is not installed (python3-pyvisa)";
  // Any other failure is an error and not a skip, so that a broken script does not pass unnoticed.
  ASSERT_EQ(WEXITSTATUS(rc), 0) << command;

  std::ifstream in(parsed);
  std::string line;
  for (const NameCase& c : kNames) {
    SCOPED_TRACE(c.text);
    ASSERT_TRUE(std::getline(in, line)) << "PyVISA printed too few lines";
    std::map<std::string, std::string> theirs = Fields(line);
    // Any status other than "ok" counts as a refusal.
    bool theyAccept = theirs["status"] == "ok";
    ResourceName ours;
    bool weAccept = ParseResourceName(c.text, &ours) == kSuccess;
    std::string why;
    switch (c.pyvisa) {
      case PyVisa::kAgrees:
        // An ASSERT, since comparing fields makes sense only when both verdicts match. If both
        // refuse the name, the row is done.
        ASSERT_EQ(theyAccept, weAccept);
        if (weAccept) {
          EXPECT_TRUE(SameFields(ours, theirs, &why)) << why;
        }
        break;
      case PyVisa::kAccepts:
        EXPECT_TRUE(theyAccept && !weAccept);
        break;
      case PyVisa::kRejects:
        EXPECT_TRUE(!theyAccept && weAccept);
        break;
      case PyVisa::kMisreads:
        ASSERT_TRUE(theyAccept && weAccept);
        // Fails when the fields match, which shows that the row's verdict is out of date; why is
        // empty in that case, so the message is a fixed text.
        EXPECT_FALSE(SameFields(ours, theirs, &why)) << "PyVISA now agrees; update the table";
        break;
    }
  }
}

}  // namespace
}  // namespace simvisa
