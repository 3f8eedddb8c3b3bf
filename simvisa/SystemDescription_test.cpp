/*
 * Tests the YAML description parser and the interface name parser through their public functions.
 * One test parses the example taken from the README, one checks the spellings of names and
 * numbers, one runs a table of refused documents, and one covers interface names. Parsed resources
 * are reached through the local Find and Number helpers, which turn a readable name into the key
 * that the description expects and read a numeric attribute from what is found.
 */
#include "simvisa/SystemDescription.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "simvisa/VisaConstants.h"

namespace simvisa {
namespace {

// The YAML example of the folder's README, which must stay a valid description.
std::string ReadmeExample() {
  // SIMVISA_README has to be defined by the build as the path of the README. If the file cannot be
  // opened, the text is empty and so is the result, which the test reports.
  std::ifstream in(SIMVISA_README);
  std::stringstream all;
  all << in.rdbuf();
  std::string text = all.str();
  size_t start = text.find("```yaml\n");
  // The opening fence with its newline is 8 characters, so start + 8 is the first character of the
  // YAML. If it was not found, start is npos and start + 8 wraps round to 7; the search is
  // harmless and the next line discards its result.
  size_t end = text.find("```", start + 8);
  if (start == std::string::npos || end == std::string::npos) return "";
  return text.substr(start + 8, end - start - 8);
}

// at throws when the attribute was not described, so a missing attribute fails the test instead of
// reading as 0.
int64_t Number(const DescribedResource& r, ViAttr a) { return r.attributes.at(a).number; }

// Pass the canonical spelling, because resources are keyed by NameKey of that form.
const DescribedResource* Find(const SystemDescription& d, const std::string& name) {
  return d.Find(NameKey(name));
}

// The counts, values and order below mirror the README example, so changing that example means
// changing this test too.
TEST(SystemDescriptionTest, TheReadmeExampleParses) {
  std::string yaml = ReadmeExample();
  // An empty text would parse as a valid, empty description, so a lost example has to be caught
  // here.
  ASSERT_FALSE(yaml.empty()) << "no yaml block in " << SIMVISA_README;
  SystemDescription d;
  std::string error;
  ASSERT_TRUE(ParseSystemDescription(yaml, &d, &error)) << error;

  EXPECT_TRUE(d.interfaces.count({kIntfGpib, 1}));  // listed, with nothing on it
  EXPECT_TRUE(d.interfaces.count({kIntfPxi, 0}));   // from its resources
  EXPECT_FALSE(d.interfaces.count({kIntfGpib, 2}));
  ASSERT_EQ(d.resources.size(), 10u);
  EXPECT_EQ(d.resources[0].name.canonical, "GPIB0::5::INSTR");  // document order

  const DescribedResource* dmm = Find(d, "GPIB0::5::INSTR");
  ASSERT_NE(dmm, nullptr);
  ASSERT_EQ(dmm->dialogues.size(), 3u);
  EXPECT_EQ(dmm->dialogues[1].query, "MEAS:VOLT:DC?");
  EXPECT_EQ(dmm->dialogues[1].response, "+1.234500E+00");
  EXPECT_FALSE(dmm->dialogues[2].answers);  // *RST: a command
  const DescribedResource* busy = Find(d, "GPIB0::7::2::INSTR");
  ASSERT_NE(busy, nullptr);
  EXPECT_EQ(busy->state, ResourceState::kBusy);
  const DescribedResource* pxi = Find(d, "PXI0::CHASSIS1::SLOT3::INSTR");
  ASSERT_NE(pxi, nullptr);
  EXPECT_EQ(Number(*pxi, kAttrManfId), 0x1093);
  EXPECT_EQ(pxi->attributes.at(kAttrModelName).text, "PXIe-4139");
  EXPECT_EQ(Number(*pxi, kAttrPxiIsExpress), 1);
  EXPECT_EQ(Number(*pxi, kAttrPxiVendorFlag), 1);
  const DescribedResource* tty = Find(d, "ASRL1::INSTR");
  ASSERT_NE(tty, nullptr);
  EXPECT_EQ(tty->device, "/dev/pts/7");
  // A tty port may carry an accepts list; it is the serial values under attributes that are
  // refused for it.
  EXPECT_EQ(tty->accepts.at(kAttrAsrlBaud), (std::vector<int64_t>{9600, 19200, 115200}));
  const DescribedResource* line = Find(d, "ASRL4::INSTR");
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(Number(*line, kAttrAsrlParity), kParityEven);
  EXPECT_EQ(Number(*line, kAttrAsrlFlowCntrl), kFlowXonXoff | kFlowRtsCts);
  ASSERT_NE(Find(d, "VXI0::8::INSTR"), nullptr);
  EXPECT_EQ(Find(d, "VXI0::8::INSTR")->state, ResourceState::kAbsent);
  ASSERT_NE(Find(d, "USB0::0x0957::0x1755::MY4711::1::RAW"), nullptr);
  EXPECT_EQ(Find(d, "USB0::0x0957::0x1755::MY4711::1::RAW")->state, ResourceState::kNotAnswering);
}

// The attribute lines exercise different ways of writing a value. The two resource names are
// incomplete or in lower case and are looked up below by their canonical forms.
TEST(SystemDescriptionTest, NumbersInEveryWritingAndNamesInAnySpelling) {
  SystemDescription d;
  std::string error;
  ASSERT_TRUE(ParseSystemDescription(
      "resources:\n"
      "  gpib::5:\n"
      "  pxi0::3-12.0::instr:\n"
      "    attributes:\n"
      "      vi_attr_slot: -1\n"
      "      VI_ATTR_MODEL_CODE: 0x00FF\n"
      "      VI_ATTR_MANF_ID: 010\n"
      "      VI_ATTR_PXI_IS_EXPRESS: false\n"
      "      VI_ATTR_PXI_CHASSIS: 32767\n"
      "      0x3FFF0200: VI_FALSE\n"
      "      VI_ATTR_MANF_NAME: \"0x10\"\n",
      &d, &error))
      << error;
  // gpib::5 gains board 0 and the INSTR class; with nothing after it, the state is the default.
  ASSERT_NE(Find(d, "GPIB0::5::INSTR"), nullptr);
  EXPECT_EQ(Find(d, "GPIB0::5::INSTR")->state, ResourceState::kPresent);
  ASSERT_NE(Find(d, "PXI0::3-12.0::INSTR"), nullptr);
  const DescribedResource& pxi = *Find(d, "PXI0::3-12.0::INSTR");
  EXPECT_EQ(Number(pxi, kAttrSlot), -1);
  EXPECT_EQ(Number(pxi, kAttrModelCode), 0xFF);
  EXPECT_EQ(Number(pxi, kAttrManfId), 10);  // decimal despite the leading zero
  EXPECT_EQ(Number(pxi, kAttrPxiIsExpress), 0);
  EXPECT_EQ(Number(pxi, kAttrPxiChassis), 32767);
  EXPECT_EQ(pxi.attributes.at(kAttrManfName).text, "0x10");
  // d still holds the resources parsed above, so finding it empty shows that a successful parse
  // replaces the old content.
  ASSERT_TRUE(ParseSystemDescription("", &d, &error));
  EXPECT_TRUE(d.resources.empty());
  ASSERT_TRUE(ParseSystemDescription("interfaces:\nresources:\n", &d, &error)) << error;
}

// A pair of null pointers marks the case whose text is built at run time, so the loop must test
// both before using them.
struct BadCase {
  const char* yaml;
  const char* says;  // part of the message
};

TEST(SystemDescriptionTest, RefusesMalformedDescriptionsWithTheLine) {
  const std::string longText(256, 'x');
  // Lines in the messages count from 1: colour stands on the third line, which yaml-cpp marks as
  // 2. GPIB70000 has an allowed five digits and fails on the 65535 limit instead. In the response
  // made of x and y, C++ passes on a backslash and an n, which YAML then decodes to a newline.
  const BadCase cases[] = {
      {"resources: [", "line"},
      {"- GPIB0::5::INSTR\n", "mapping"},
      {"instruments:\n  GPIB0::5::INSTR:\n", "unknown key 'instruments'"},
      {"interfaces: GPIB0\n", "list"},
      {"interfaces: [GPIB0, SCSI1]\n", "'SCSI1' is not an interface"},
      {"interfaces: [GPIB70000]\n", "not an interface"},
      {"resources:\n  GPIB0::31::INSTR:\n", "line 2: 'GPIB0::31::INSTR' is not a resource name"},
      {"resources:\n  GPIB0::5::INSTR:\n  GPIB::5:\n", "described twice"},
      {"resources:\n  GPIB0::5::INSTR:\n    colour: red\n", "line 3: unknown key 'colour'"},
      {"resources:\n  GPIB0::5::INSTR:\n    state: on\n", "state must be"},
      {"resources:\n  GPIB0::5::INSTR: [1, 2]\n", "must be a mapping"},
      {"resources:\n  GPIB0::5::INSTR:\n    attributes:\n      VI_ATTR_COLOUR: 1\n",
       "line 4: unknown attribute VI_ATTR_COLOUR"},
      {"resources:\n  GPIB0::5::INSTR:\n    attributes:\n      VI_ATTR_MANF_NAME: x\n",
       "does not apply"},
      {"resources:\n  GPIB0::5::INSTR:\n    attributes:\n      VI_ATTR_RSRC_NAME: x\n",
       "derives it"},
      {"resources:\n  USB0::1::2::S::INSTR:\n    attributes:\n      VI_ATTR_MANF_ID: 70000\n",
       "not a value of VI_ATTR_MANF_ID"},
      {"resources:\n  USB0::1::2::S::INSTR:\n    attributes:\n      VI_ATTR_MANF_ID: ten\n",
       "not a value"},
      {"resources:\n  USB0::1::2::S::INSTR:\n    attributes:\n      VI_ATTR_MANF_ID: [1]\n",
       "single value"},
      {"resources:\n  USB0::1::2::S::INSTR:\n    attributes:\n      VI_ATTR_4882_COMPLIANT: 2\n",
       "not a value"},
      {"resources:\n  PXI0::1::INSTR:\n    attributes:\n      VI_ATTR_SLOT: VI_ASRL_BOGUS\n",
       "not a value"},
      {"resources:\n  GPIB0::5::INSTR:\n    device: /dev/ttyS0\n", "local serial port"},
      {"resources:\n  ASRL1::INSTR:\n    device: ttyS0\n", "absolute path"},
      {"resources:\n  ASRL1::INSTR:\n    device: /dev/ttyS0\n    attributes:\n"
       "      VI_ATTR_ASRL_BAUD: 9600\n",
       "comes from the device"},
      {"resources:\n  ASRL1::INSTR:\n    accepts:\n      VI_ATTR_INTF_INST_NAME: [x]\n",
       "not settable"},
      {"resources:\n  ASRL1::INSTR:\n    accepts:\n      VI_ATTR_ASRL_BAUD: []\n", "list of values"},
      {"resources:\n  ASRL1::INSTR:\n    accepts:\n      VI_ATTR_ASRL_BAUD: 9600\n", "list of values"},
      {"resources:\n  ASRL1::INSTR:\n    attributes:\n      VI_ATTR_ASRL_BAUD: 4800\n"
       "    accepts:\n      VI_ATTR_ASRL_BAUD: [9600]\n",
       "does not accept"},
      {"resources:\n  TCPIP0::127.0.0.1::5025::SOCKET:\n    dialogues: [{q: a, r: b}]\n",
       "no simulated instrument"},
      {"resources:\n  ASRL1::INSTR:\n    device: /dev/ttyS0\n    dialogues: [{q: a, r: b}]\n",
       "no simulated instrument"},
      {"resources:\n  PXI0::1::BACKPLANE:\n    dialogues: [{q: a, r: b}]\n",
       "no simulated instrument"},
      {"resources:\n  GPIB0::5::INSTR:\n    dialogues: {q: a, r: b}\n", "list of {q"},
      {"resources:\n  GPIB0::5::INSTR:\n    dialogues: [a]\n", "mapping {q"},
      {"resources:\n  GPIB0::5::INSTR:\n    dialogues: [{r: b}]\n", "needs a query"},
      {"resources:\n  GPIB0::5::INSTR:\n    dialogues: [{q: ' ', r: b}]\n", "needs a query"},
      {"resources:\n  GPIB0::5::INSTR:\n    dialogues:\n      - {q: a, answer: b}\n",
       "line 4: unknown key 'answer'"},
      {"resources:\n  GPIB0::5::INSTR:\n    dialogues: [{q: a, r: \"x\\ny\"}]\n", "single lines"},
      {"resources:\n  GPIB0::5::INSTR:\n    dialogues: [{q: a, r: [1]}]\n", "single value"},
      {"resources:\n  GPIB0::5::INSTR:\n    attributes:\n      VI_ATTR_TERMCHAR: 13\n",
       "derives it"},
      {nullptr, nullptr},  // placeholder for the long text below
  };
  for (const BadCase& c : cases) {
    std::string yaml = c.yaml ? c.yaml
                              : "resources:\n  USB0::1::2::S::INSTR:\n    attributes:\n"
                                "      VI_ATTR_MODEL_NAME: " + longText + "\n";
    std::string says = c.says ? c.says : "longer than 255";
    SCOPED_TRACE(yaml);
    SystemDescription d;
    // A marker entry: the refused parse must leave it as the one interface in d, so writing into
    // *result early would show up below.
    d.interfaces.insert({kIntfGpib, 9});
    std::string error;
    EXPECT_FALSE(ParseSystemDescription(yaml, &d, &error));
    EXPECT_NE(error.find(says), std::string::npos) << error;
    EXPECT_EQ(d.interfaces.size(), 1u) << "a refused description changed the result";
  }
}

// gpib-vxi2 checks both the case folding and that the longer word wins over GPIB.
TEST(SystemDescriptionTest, InterfaceNames) {
  uint16_t type = 0, number = 0;
  ASSERT_TRUE(ParseInterfaceName("gpib-vxi2", &type, &number));
  EXPECT_EQ(type, kIntfGpibVxi);
  EXPECT_EQ(number, 2);
  ASSERT_TRUE(ParseInterfaceName("USB", &type, &number));
  EXPECT_EQ(type, kIntfUsb);
  // number was 2 after the first parse, so 0 here proves that it is written for a name without
  // digits.
  EXPECT_EQ(number, 0);
  // A resource name is refused at its first colon, since only digits may follow the word.
  EXPECT_FALSE(ParseInterfaceName("GPIB0::5", &type, &number));
  // 65536 is the first number that does not fit uint16_t; its five digits pass the length test.
  EXPECT_FALSE(ParseInterfaceName("ASRL65536", &type, &number));
  EXPECT_FALSE(ParseInterfaceName("", &type, &number));
}

}  // namespace
}  // namespace simvisa
