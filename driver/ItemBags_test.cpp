// Every property of every item, against a recorded table: the demo rack and a rack with every
// kind of resource the stand-in library describes (present, busy, not answering, absent but
// configured, known by its alias only), read through EnumerateItems and GetItemProperties.
// A change to any tag, type or value of any item shows here as a differing line of
// ItemBags.golden. After a deliberate change, ZUVISA_UPDATE_GOLDEN=1 rewrites the table.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driver/DriverTestSupport.h"

namespace zu::driver {
namespace {

using namespace zu::driver::testing;

const std::string kGoldenPath = std::string(ZU_DRIVER_SOURCE_DIR) + "/ItemBags.golden";
const std::string kDemoDir = ZU_DEMO_DIR;

// A file that cannot be opened gives an empty text and no error, which is how the test below
// notices a missing table; a missing demo file is not reported here either.
std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The fixed width keeps lines comparable: 66 becomes 0x00000042. Those ten characters and the
// terminator fit in the 16-byte buffer.
std::string Hex(uint32_t value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%08X", value);
  return buffer;
}

// One line per tag, in tag order: tag, type, value.
void AppendBag(const TagValues& values, std::string* out) {
  // Indexed by the alternative the value holds, so the order must match the variant: bool,
  // int32_t, uint32_t, wide string. A further alternative would need an entry here and a case
  // below, as the default branch reads a wide string.
  static const char* const kTypes[] = {"bool", "long", "ulong", "string"};
  for (const auto& [tag, value] : values) {
    std::string text;
    switch (value.index()) {
      case 0: text = std::get<bool>(value) ? "true" : "false"; break;
      case 1: text = std::to_string(std::get<int32_t>(value)); break;
      case 2: text = std::to_string(std::get<uint32_t>(value)); break;
      default: text = "\"" + zu::dsc::Narrow(std::get<std::wstring>(value)) + "\""; break;
    }
    *out += "  " + Hex(tag) + " " + kTypes[value.index()] + " " + text + "\n";
  }
}

// Replaces in place, from left to right. The search resumes after the inserted text, so a
// replacement that contains the searched text is not found again. The searched text must not be
// empty, since an empty one matches at every position.
void Replace(std::string* text, const std::string& from, const std::string& to) {
  for (size_t at = text->find(from); at != std::string::npos; at = text->find(from, at)) {
    text->replace(at, from.size(), to);
    at += to.size();
  }
}

// Text that differs from run to run (loopback port numbers) and what stands for it.
using Masks = std::vector<std::pair<std::string, std::string>>;

std::string Masked(std::string text, const Masks& masks) {
  for (const auto& [from, to] : masks) Replace(&text, from, to);
  return text;
}

// The enumeration, the names, and GetItemProperties of each name in `names`, in an order
// that does not depend on the masked text.
std::string DescribeItems(const std::vector<std::string>& names, const Masks& masks = {}) {
  // Declared before the driver, so that it is destroyed after it.
  RecordingSink sink;
  auto driver = MakeDriver(&sink);
  std::string out;
  HRESULT result = E_FAIL;
  const std::map<std::string, TagValues> items = EnumerateItems(*driver, &result);
  out += "EnumerateItems " + Hex(static_cast<uint32_t>(result)) + "\n";
  // Keyed by the masked names, so the items are sorted again without the real ports. Ports 40001
  // and 40002 may fall to the listening and the closed socket either way round, but the masked
  // names sort the same on each run.
  std::map<std::string, std::string> described;
  for (const auto& [name, values] : items) {
    std::string bag;
    AppendBag(values, &bag);
    described[Masked(name, masks)] = Masked(bag, masks);
  }
  for (const auto& [name, bag] : described) out += "item " + name + "\n" + bag;
  std::vector<std::string> listed = EnumerateNames(*driver, &result);
  // Masking comes before sorting for the same reason as above: sorting the raw names would order
  // them by port.
  for (std::string& name : listed) name = Masked(name, masks);
  std::sort(listed.begin(), listed.end());
  out += "EnumerateItemNames " + Hex(static_cast<uint32_t>(result)) + "\n";
  for (const std::string& name : listed) out += "  " + name + "\n";
  // These sections follow the order of the caller's list, unsorted. A failed lookup is recorded
  // too, with its code and whatever the bag holds, so unknown names have their place in the table.
  for (const std::string& name : names) {
    TagValues values;
    result = GetItem(*driver, name, &values);
    std::string bag;
    AppendBag(values, &bag);
    out += Masked("GetItemProperties " + name + " " + Hex(static_cast<uint32_t>(result)) + "\n" +
                  bag, masks);
  }
  return out;
}

// The system is described and configured before DescribeItems makes the driver. Moving a name in
// the list moves its section in the output, which calls for a new golden table.
std::string DemoRack() {
  SimulatedSystem system;
  system.Describe(ReadWholeFile(kDemoDir + "/system.yaml"));
  system.Configure(ReadWholeFile(kDemoDir + "/visaconf.ini"));
  return DescribeItems({"GPIB0::5::INSTR", "GPIB0::7::INSTR", "GPIB1::3::INSTR", "ASRL1::INSTR",
                        "ASRL2::INSTR", "ASRL10::INSTR", "PXI0::1::BACKPLANE",
                        "PXI0::CHASSIS1::SLOT2::INSTR", "PXI0::CHASSIS1::SLOT5::INSTR",
                        "VXI0::0::BACKPLANE", "VXI0::8::INSTR", "GPIB-VXI0::24::INSTR",
                        "USB0::0x1AB1::0x0588::DS1ZA1234::0::INSTR",
                        "USB0::0x0957::0x1755::MY4711::1::RAW",
                        "TCPIP0::192.168.10.20::inst0::INSTR",
                        "TCPIP0::192.168.10.31::5025::SOCKET",
                        "TCPIP0::192.168.10.99::inst0::INSTR", "dmm", "bench", "psu", "scope",
                        "lan-dmm", "chamber", "GPIB0::22::INSTR", "GPIB1::9::2::INSTR",
                        "nothing"});
}

// Every kind of resource the stand-in library describes, in every state an item can be read
// in; the ports of the loopback sockets are written as <listener> and <closed>.
std::string EveryKindRack() {
  // Lives until the function returns, and so outlasts the driver that DescribeItems makes and
  // reads.
  LoopbackListener listener;
  std::string closedPort;
  {
    // The inner scope destroys this listener before any item is read, so its number names a port
    // it no longer holds. The number must be taken inside the scope, while the listener exists.
    LoopbackListener closed;
    closedPort = std::to_string(closed.port());
  }
  const std::string listenerPort = std::to_string(listener.port());
  const std::string listening = "TCPIP0::127.0.0.1::" + listenerPort + "::SOCKET";
  const std::string notListening = "TCPIP0::127.0.0.1::" + closedPort + "::SOCKET";
  SimulatedSystem system;
  // The raw text is split to insert the listening socket's name as a key. The two spaces that end
  // the first piece are that key's indentation, so they must stay for the YAML to nest it under
  // resources.
  system.Describe(R"(
interfaces: [GPIB0, GPIB3, ASRL1, ASRL2, ASRL3, PXI0, VXI0, GPIB-VXI0, USB0, TCPIP0]
resources:
  GPIB0::5::INSTR: {}
  GPIB3::12::2::INSTR: {}
  GPIB0::INTFC: {}
  VXI0::3::INSTR:
    attributes:
      VI_ATTR_MANF_ID: 0xF5C
      VI_ATTR_MANF_NAME: Quendrix
      VI_ATTR_MODEL_NAME: VT-1432
      VI_ATTR_MODEL_CODE: 0x42
      VI_ATTR_SLOT: 2
      VI_ATTR_MAINFRAME_LA: 0
  GPIB-VXI0::8::INSTR:
    attributes:
      VI_ATTR_MANF_ID: 0xFFF
      VI_ATTR_MANF_NAME: Other
      VI_ATTR_MODEL_NAME: GV 12 mk 2
      VI_ATTR_MAINFRAME_LA: 0
  VXI0::9::INSTR:
    attributes:
      VI_ATTR_MANF_NAME: Other
      VI_ATTR_MODEL_NAME: Loose
      VI_ATTR_MAINFRAME_LA: -1
  VXI0::0::BACKPLANE:
    attributes:
      VI_ATTR_MANF_NAME: Other
  GPIB-VXI0::0::BACKPLANE:
    attributes:
      VI_ATTR_MANF_NAME: Harbor Test
      VI_ATTR_MODEL_NAME: HT-VX13 Mainframe
  PXI0::1::BACKPLANE:
    attributes:
      VI_ATTR_MANF_NAME: quendrix
      VI_ATTR_MODEL_NAME: PXIe-1092
  PXI0::CHASSIS1::SLOT3::INSTR:
    attributes:
      VI_ATTR_MANF_ID: 0x1F71
      VI_ATTR_MANF_NAME: Quendrix
      VI_ATTR_MODEL_CODE: 0x7A21
      VI_ATTR_MODEL_NAME: PXIe-4139
      VI_ATTR_PXI_BUS_NUM: 4
      VI_ATTR_PXI_DEV_NUM: 2
      VI_ATTR_PXI_FUNC_NUM: 1
      VI_ATTR_PXI_MAX_LWIDTH: 4
      VI_ATTR_PXI_ACTUAL_LWIDTH: 1
      0x3FFF0200: true
  PXI0::CHASSIS1::SLOT6::INSTR:
    attributes:
      VI_ATTR_MANF_ID: 0x1B2F
      VI_ATTR_MANF_NAME: Lumen Metrology
      VI_ATTR_MODEL_CODE: 0x0310
      VI_ATTR_MODEL_NAME: LM-5310 Digitizer
  ASRL1::INSTR:
    attributes:
      VI_ATTR_INTF_INST_NAME: ASRL1 (/dev/ttyS0 - Onboard port)
      VI_ATTR_ASRL_BAUD: 19200
  ASRL2::INSTR:
    attributes:
      VI_ATTR_INTF_INST_NAME: Serial two
  ASRL3::INSTR:
    attributes:
      VI_ATTR_INTF_INST_NAME: ASRL3 (LPT1 - Printer port)
  ASRL7::INSTR:
    state: busy
  )" + listening + R"(: {}
  TCPIP0::10.0.0.7::inst0::INSTR:
    attributes:
      VI_ATTR_TCPIP_HOSTNAME: scope7.lab
  TCPIP0::10.0.0.8::INSTR:
    state: not-answering
  USB0::0x3A17::0x0042::1A2B::0::INSTR:
    attributes:
      VI_ATTR_MANF_NAME: Quendrix
      VI_ATTR_MODEL_NAME: UX-2040
      VI_ATTR_4882_COMPLIANT: true
  USB0::0x1234::0x5678::SN99::0::RAW:
    attributes:
      VI_ATTR_MANF_NAME: Other
      VI_ATTR_MODEL_NAME: R 1 2
  USB0::0x3A17::0x0043::77::0::INSTR:
    state: busy
  USB0::0x3A17::0x0044::ZU-VISA-0001::2::RAW:
    state: not-answering
)");
  // Each count equals the numbered entries after it: 1, 3, 3 and 9. ASRL1 has 19200 baud in the
  // description above and 9600 here, so a change in which one is reported shows in the table. The
  // usbq alias spells in lower case a USB resource described with capitals. The closed socket is
  // known from this text alone.
  system.Configure("[GPIB-RSRC-ALIAS]\n"
                   "NumOfResources=1\n"
                   "Name0=\"GPIB0::9::INSTR\"\n"
                   "Enabled0=1\n"
                   "Static0=1\n"
                   "\n"
                   "[ASRL-RSRC-ALIAS]\n"
                   "NumOfResources=3\n"
                   "Name0=\"ASRL9::INSTR\"\nEnabled0=1\nStatic0=1\nSystemName0=\"ttyUSB3\"\n"
                   "BaudRate0=38400\nDataBits0=7\nParity0=1\nStopBits0=20\nFlowCtrl0=2\n"
                   "Name1=\"ASRL8::INSTR\"\nEnabled1=1\nStatic1=0\nSystemName1=\"LPT2\"\n"
                   "BaudRate1=9600\nDataBits1=8\nParity1=0\nStopBits1=10\nFlowCtrl1=0\n"
                   "Name2=\"ASRL1::INSTR\"\nEnabled2=1\nStatic2=1\nSystemName2=\"ttyS0\"\n"
                   "BaudRate2=9600\nDataBits2=8\nParity2=0\nStopBits2=10\nFlowCtrl2=0\n"
                   "\n"
                   "[TCPIP-RSRCS]\n"
                   "NumOfResources=3\n"
                   "Name0=\"" + notListening + "\"\nEnabled0=1\nStatic0=0\n"
                   "Name1=\"TCPIP0::10.0.0.7::inst0::INSTR\"\nEnabled1=1\nStatic1=0\n"
                   "Name2=\"TCPIP0::10.0.0.8::INSTR\"\nEnabled2=1\nStatic2=1\n"
                   "\n"
                   "[ALIASES]\n"
                   "NumAliases=9\n"
                   "Alias0=\"'bench','USB0::0x1111::0x2222::X1::INSTR'\"\n"
                   "Alias1=\"'dmm','GPIB0::5::INSTR'\"\n"
                   "Alias2=\"'usbq','usb0::0x3a17::0x0042::1a2b::0::INSTR'\"\n"
                   "Alias3=\"'rack','PXI2::4::BACKPLANE'\"\n"
                   "Alias4=\"'frame','VXI1::0::BACKPLANE'\"\n"
                   "Alias5=\"'meter','GPIB0::17::INSTR'\"\n"
                   "Alias6=\"'port','ASRL5::INSTR'\"\n"
                   "Alias7=\"'lan','TCPIP0::10.9.9.9::inst3::INSTR'\"\n"
                   "Alias8=\"'card','PXI0::CHASSIS2::SLOT1::INSTR'\"\n");
  // The delimiters keep a port from matching inside a longer number: with port 40123, a value of
  // 401234 stays as it is. The two ulong masks rely on the line format of AppendBag, with one
  // space after the type and a line break after the value.
  const Masks masks = {{"::" + listenerPort + "::", "::<listener>::"},
                       {"::" + closedPort + "::", "::<closed>::"},
                       {"ulong " + listenerPort + "\n", "ulong <listener>\n"},
                       {"ulong " + closedPort + "\n", "ulong <closed>\n"}};
  // Besides described and configured names, the list asks for aliases, for their targets, for
  // names found in neither text, such as GPIB0::30::INSTR, and for an empty name.
  return DescribeItems(
      {"GPIB0::5::INSTR", "GPIB3::12::2::INSTR", "GPIB0::9::INSTR", "GPIB0::INTFC",
       "VXI0::3::INSTR", "GPIB-VXI0::8::INSTR", "VXI0::9::INSTR", "VXI0::0::BACKPLANE",
       "GPIB-VXI0::0::BACKPLANE", "PXI0::1::BACKPLANE", "PXI0::CHASSIS1::SLOT3::INSTR",
       "PXI0::CHASSIS1::SLOT6::INSTR", "ASRL1::INSTR", "ASRL2::INSTR", "ASRL3::INSTR",
       "ASRL7::INSTR", "ASRL9::INSTR", "ASRL8::INSTR", listening, notListening,
       "TCPIP0::10.0.0.7::inst0::INSTR", "TCPIP0::10.0.0.8::INSTR",
       "USB0::0x3A17::0x0042::1A2B::0::INSTR", "USB0::0x1234::0x5678::SN99::0::RAW",
       "USB0::0x3A17::0x0043::77::0::INSTR", "USB0::0x3A17::0x0044::ZU-VISA-0001::2::RAW",
       "usbq", "bench", "rack", "frame", "meter", "port", "lan", "card",
       "USB0::0x1111::0x2222::X1::INSTR", "PXI2::4::BACKPLANE", "TCPIP0::10.9.9.9::inst3::INSTR",
       "GPIB0::30::INSTR", "USB0::0x9999::0x0001::GONE::INSTR", "ASRL44::INSTR",
       "TCPIP0::10.1.2.3::5000::SOCKET", "VXI0::77::INSTR", "FOO0::INSTR", ""},
      masks);
}

TEST(ItemBagsTest, EveryItemOfEveryKindCarriesTheRecordedProperties) {
  const std::string actual = "# demo rack\n" + DemoRack() + "# every kind\n" + EveryKindRack();
  const char* update = std::getenv("ZUVISA_UPDATE_GOLDEN");
  // Only the exact value 1 rewrites the table. The unnamed stream is closed at the end of its
  // statement, so the read below sees the complete new text and, if the write succeeded, the
  // comparison passes.
  if (update != nullptr && std::string(update) == "1") {
    std::ofstream(kGoldenPath, std::ios::binary) << actual;
  }
  const std::string expected = ReadWholeFile(kGoldenPath);
  ASSERT_FALSE(expected.empty()) << kGoldenPath << " is missing";
  if (actual == expected) return;
  // The first differing line, and the whole table beside the test's build for a diff.
  std::istringstream a(actual), e(expected);
  std::string actualLine, expectedLine;
  int line = 0;
  while (true) {
    const bool more = static_cast<bool>(std::getline(a, actualLine));
    const bool moreExpected = static_cast<bool>(std::getline(e, expectedLine));
    ++line;
    // Reached when the tables have equal lines throughout and differ in the final line break
    // alone; the line reported is then one past the last.
    if (!more && !moreExpected) break;
    // Both conditions are needed. Once one table has ended, its line may be left empty and so
    // equal an empty line of the longer table; the flags still tell them apart.
    if (actualLine != expectedLine || more != moreExpected) break;
  }
  std::ofstream("ItemBags.actual", std::ios::binary) << actual;
  ADD_FAILURE() << "line " << line << ": expected \"" << expectedLine << "\", got \""
                << actualLine << "\" (the whole table is in ItemBags.actual)";
}

}  // namespace
}  // namespace zu::driver
