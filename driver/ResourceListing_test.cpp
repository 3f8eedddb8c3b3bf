/*
 * Exercises resource listing through the driver: one text describes the simulated VISA system,
 * another its configuration, and the results of enumerations and single look-ups are compared tag
 * by tag with expected values. The fixture describes and configures the system before it makes the
 * driver; a later Configure call must be picked up by the next query. Fault tests copy the real
 * call table, replace single entries and install the copy with ScopedDriverCalls. The replacements
 * are plain functions, so those that need state read file-level or static variables, which the
 * test sets before each run.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <set>

#include <gtest/gtest.h>

#include "driver/DriverCalls.h"
#include "expert/objmodel/AllocationFaults.h"
#include "driver/DriverTestSupport.h"
#include "driver/DriverText.h"
#include "driver/PropertyTags.h"

namespace zu::driver {
namespace {

using namespace zu::driver::testing;

// A loopback port that nobody listens on (bound once to get a free number, then closed).
uint16_t ClosedLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  EXPECT_GE(fd, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port was left 0, so bind picks a free one, and getsockname reads back which.
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  EXPECT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
  ::close(fd);
  return ntohs(address.sin_port);
}

// The listener's port is only known at run time, so it is spliced between two raw string parts.
// The rack holds 13 resources, with variants such as a busy USB instrument, serial ports with and
// without a port name in brackets, and model names with one or two numbers.
std::string Rack(uint16_t listenerPort) {
  return R"(
interfaces: [GPIB0]
resources:
  GPIB0::5::INSTR: {}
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
  ASRL1::INSTR:
    attributes:
      VI_ATTR_INTF_INST_NAME: ASRL1 (/dev/ttyS0 - Onboard port)
      VI_ATTR_ASRL_BAUD: 19200
  ASRL2::INSTR:
    attributes:
      VI_ATTR_INTF_INST_NAME: Serial two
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
  PXI0::1::BACKPLANE:
    attributes:
      VI_ATTR_MANF_NAME: quendrix
      VI_ATTR_MODEL_NAME: PXIe-1092
  VXI0::0::BACKPLANE:
    attributes:
      VI_ATTR_MANF_NAME: Other
  TCPIP0::127.0.0.1::)" + std::to_string(listenerPort) + R"(::SOCKET: {}
  TCPIP0::10.0.0.7::inst0::INSTR:
    attributes:
      VI_ATTR_TCPIP_HOSTNAME: scope7.lab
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
)";
}

// Adds cases the description does not have. GPIB0::9 and the closed socket are configured but not
// described; 'bench' names a resource found nowhere else; 'usbq' spells a described USB name in
// lower case, so the two have to merge into one item.
std::string RackConfig(uint16_t closedPort) {
  return "[GPIB-RSRC-ALIAS]\n"
         "NumOfResources=1\n"
         "Name0=\"GPIB0::9::INSTR\"\n"
         "Enabled0=1\n"
         "Static0=1\n"
         "\n"
         "[TCPIP-RSRCS]\n"
         "NumOfResources=1\n"
         "Name0=\"TCPIP0::127.0.0.1::" + std::to_string(closedPort) + "::SOCKET\"\n"
         "Enabled0=1\n"
         "Static0=0\n"
         "\n"
         "[ALIASES]\n"
         "NumAliases=3\n"
         "Alias0=\"'bench','USB0::0x1111::0x2222::X1::INSTR'\"\n"
         "Alias1=\"'dmm','GPIB0::5::INSTR'\"\n"
         "Alias2=\"'usbq','usb0::0x3a17::0x0042::1a2b::0::INSTR'\"\n";
}

class ResourceListingTest : public ::testing::Test {
 protected:
  ResourceListingTest() : closedPort_(ClosedLoopbackPort()) {
    system_.Describe(Rack(listener_.port()));
    system_.Configure(RackConfig(closedPort_));
    driver_ = MakeDriver(&sink_);
  }
  std::string ListenerSocketName() const {
    return "TCPIP0::127.0.0.1::" + std::to_string(listener_.port()) + "::SOCKET";
  }
  std::string ClosedSocketName() const {
    return "TCPIP0::127.0.0.1::" + std::to_string(closedPort_) + "::SOCKET";
  }

  // Members are built in this order, so the listener is constructed before closedPort_ is picked.
  // driver_ is declared last and so is destroyed first, before the sink it was given a pointer to.
  LoopbackListener listener_;
  SimulatedSystem system_;
  RecordingSink sink_;
  uint16_t closedPort_;
  std::unique_ptr<CVisaSysExpertDriver> driver_;
};

TEST_F(ResourceListingTest, EveryKindOfResourceBecomesAnItemWithItsTags) {
  // Preset to a failure, so the check below can only pass if the call stored its own result.
  HRESULT result = E_FAIL;
  const std::map<std::string, TagValues> items = EnumerateItems(*driver_, &result);
  EXPECT_EQ(result, S_OK);

  // Tags every item gets before it is filled.
  const TagValues defaults = {{Tag101C, Long(1)}, {Tag1037, ULong(0x140000)},
                              {Tag102A, Long(1)}, {Tag1054, Bool(true)}};
  // Derived values to trace: 'VT-1432' gives model number 1432 and 'PXIe-4139' gives 4139, while
  // 'GV 12 mk 2' and 'R 1 2', with two numbers each, give 0. The USB serial '1A2B' is padded to
  // '00001A2B' and '77' to '00000077', but 'SN99' is kept.
  const struct {
    std::string name;
    // The instance name 'ASRL1 (/dev/ttyS0 - Onboard port)' splits into port name and description;
    // 'Serial two' has no brackets, so it is all description and the port name becomes COM2. The
    // PXI instrument's parent, PXI1, is the backplane name of chassis 1, which links the two
    // items.
    TagValues expected;
  } cases[] = {
      {"GPIB0::5::INSTR",
       {{TagInterfaceKind, ULong(3)}, {TagIsDevice, Bool(true)}, {TagPresent, Long(1)},
        {TagParentName, Text("GPIB0")}, {TagGpibPrimaryAddress, Long(5)},
        {TagGpibSecondaryAddress, Long(-1)}, {TagAlias, Text("dmm")},
        {TagStatic, Bool(false)}, {TagDeletable, Bool(false)}}},
      {"VXI0::3::INSTR",
       {{TagInterfaceKind, ULong(4)}, {TagIsDevice, Bool(true)}, {TagPresent, Long(1)},
        {TagManufacturerName, Text("Quendrix")}, {TagModelName, Text("VT-1432")},
        {TagModelNumber, ULong(1432)}, {TagManufacturerId, ULong(0xF5C)},
        {TagIsQuendrixProduct, Bool(true)}, {TagSlot, Long(2)},
        {TagParentName, Text("VXI0::0::BACKPLANE")}, {TagModelCode, ULong(0x42)},
        {Tag1075, Text("")}, {Tag107A, ULong(0)}, {TagAlias, Text("")}}},
      {"GPIB-VXI0::8::INSTR",
       {{TagInterfaceKind, ULong(4)}, {TagManufacturerId, ULong(0xFFF)},
        {TagIsQuendrixProduct, Bool(false)}, {TagModelNumber, ULong(0)},
        {TagParentName, Text("GPIB-VXI0::0::BACKPLANE")}, {TagSlot, Long(-1)}}},
      {"ASRL1::INSTR",
       {{TagInterfaceKind, ULong(5)}, {TagIsDevice, Bool(true)}, {TagPresent, Long(1)},
        {TagPortName, Text("/dev/ttyS0")}, {TagPortDescription, Text("Onboard port")},
        {TagBaudRate, ULong(19200)}, {TagDataBits, ULong(8)}, {TagParity, ULong(0)},
        {TagStopBits, ULong(10)}, {TagFlowControl, ULong(0)}, {TagDeletable, Bool(false)}}},
      {"ASRL2::INSTR",
       {{TagInterfaceKind, ULong(5)}, {TagPortName, Text("COM2")},
        {TagPortDescription, Text("Serial two")}, {TagBaudRate, ULong(9600)}}},
      {"PXI0::CHASSIS1::SLOT3::INSTR",
       {{TagInterfaceKind, ULong(1)}, {TagIsDevice, Bool(true)}, {TagPresent, Long(1)},
        {TagManufacturerName, Text("Quendrix")}, {TagModelName, Text("PXIe-4139")},
        {TagModelNumber, ULong(4139)}, {TagIsQuendrixProduct, Bool(true)},
        {TagSlot, Long(3)}, {TagParentName, Text("PXI1")}, {TagModelCode, ULong(0x7A21)},
        {TagManufacturerId, ULong(0x1F71)}, {TagPxiBus, ULong(4)}, {TagPxiDevice, ULong(2)},
        {TagPxiFunction, ULong(1)}, {TagPxiLinkWidth, Long(1)}, {TagPxiMaxLinkWidth, Long(4)},
        {Tag400B, Bool(true)}, {Tag1048, Long(-1)}, {Tag1075, Text("")}, {Tag1079, Long(-1)},
        {Tag107A, ULong(0)}}},
      {"PXI0::1::BACKPLANE",
       {{TagIsBackplane, Bool(true)}, {TagIsDevice, Bool(false)}, {TagInterfaceKind, ULong(0)},
        {TagBackplaneKind, ULong(1)}, {TagBackplaneName, Text("PXI1")}, {Tag100C, Long(-1)},
        {Tag103B, Long(1)}, {TagIsQuendrixProduct, Bool(true)},
        {TagModelName, Text("PXIe-1092")}, {TagModelNumber, ULong(1092)},
        {TagPresent, Long(1)}}},
      {"VXI0::0::BACKPLANE",
       {{TagIsBackplane, Bool(true)}, {TagInterfaceKind, ULong(0)}, {TagBackplaneKind, ULong(4)},
        {TagBackplaneName, Text("VXI0::0::BACKPLANE")}, {Tag100C, Long(-1)},
        {Tag103B, Long(0)}, {TagIsQuendrixProduct, Bool(false)}}},
      {ListenerSocketName(),
       {{TagInterfaceKind, ULong(6)}, {TagIsDevice, Bool(true)}, {TagPresent, Long(1)},
        {TagHostName, Text("127.0.0.1")}, {TagIpAddress, Text("127.0.0.1")},
        {TagTcpipPort, ULong(listener_.port())}, {Tag102B, Long(1)}, {Tag1033, Text("")},
        {Tag1034, Bool(false)}, {TagStatic, Bool(false)}, {TagDeletable, Bool(true)}}},
      {"TCPIP0::10.0.0.7::inst0::INSTR",
       {{TagInterfaceKind, ULong(6)}, {TagHostName, Text("scope7.lab")},
        {TagIpAddress, Text("10.0.0.7")}, {TagTcpipDeviceName, Text("inst0")},
        {TagDeletable, Bool(true)}}},
      {"USB0::0x3A17::0x0042::1A2B::0::INSTR",
       {{TagInterfaceKind, ULong(2)}, {TagIsDevice, Bool(true)}, {TagPresent, Long(1)},
        {TagManufacturerName, Text("Quendrix")}, {TagModelNumber, ULong(2040)},
        {TagIsQuendrixProduct, Bool(true)}, {TagUsbInterfaceNumber, ULong(0)},
        {TagModelCode, ULong(0x42)}, {TagManufacturerId, ULong(0x3A17)},
        {TagSerialNumber, Text("00001A2B")}, {TagIs4882Compliant, Bool(true)},
        {TagAlias, Text("usbq")}}},
      {"USB0::0x1234::0x5678::SN99::0::RAW",
       {{TagInterfaceKind, ULong(2)}, {TagIsQuendrixProduct, Bool(false)},
        {TagSerialNumber, Text("SN99")}, {TagModelNumber, ULong(0)},
        {TagManufacturerId, ULong(0x1234)}}},
      // Busy: described from its name, but present.
      {"USB0::0x3A17::0x0043::77::0::INSTR",
       {{TagInterfaceKind, ULong(2)}, {TagIsDevice, Bool(true)}, {TagPresent, Long(1)},
        {TagIsQuendrixProduct, Bool(true)}, {TagManufacturerId, ULong(0x3A17)},
        {TagModelCode, ULong(0x43)}, {TagSerialNumber, Text("00000077")},
        {TagManufacturerName, Text("")}}},
      // Configured, but nobody answers: described from its name, not present.
      {ClosedSocketName(),
       {{TagInterfaceKind, ULong(6)}, {TagPresent, Long(0)}, {TagHostName, Text("127.0.0.1")},
        {TagIpAddress, Text("127.0.0.1")}, {TagTcpipPort, ULong(closedPort_)},
        {TagStatic, Bool(false)}, {TagDeletable, Bool(true)}, {Tag102B, Long(1)}}},
      // Known only from the alias list.
      {"USB0::0x1111::0x2222::X1::INSTR",
       {{TagInterfaceKind, ULong(2)}, {TagAlias, Text("bench")}, {TagPresent, Long(0)}}},
  };
  std::set<std::string> expectedNames;
  for (const auto& c : cases) {
    expectedNames.insert(c.name);
    const auto item = items.find(c.name);
    if (item == items.end()) {
      // A missing item is reported and skipped, so the other cases are still checked and the end
      // iterator is not read.
      ADD_FAILURE() << c.name << " is not listed";
      continue;
    }
    ExpectTags(item->second, defaults, c.name);
    ExpectTags(item->second, c.expected, c.name);
  }
  // Comparing whole sets also catches items that should not be listed; the loop above only finds
  // missing ones.
  std::set<std::string> listed;
  for (const auto& item : items) listed.insert(item.first);
  EXPECT_EQ(listed, expectedNames) << "the configured GPIB0::9::INSTR is not found by VISA";
}

TEST_F(ResourceListingTest, NamesAreListedOnceInCaseInsensitiveOrder) {
  HRESULT result = E_FAIL;
  const std::vector<std::string> names = EnumerateNames(*driver_, &result);
  EXPECT_EQ(result, S_OK);
  // The alias entry for usb0::0x3a17::... names a listed resource in other letter case.
  EXPECT_EQ(std::count_if(names.begin(), names.end(),
                          [](const std::string& n) {
                            return EqualNoCaseAscii(n, "USB0::0x3A17::0x0042::1A2B::0::INSTR");
                          }),
            1);
  EXPECT_NE(std::find(names.begin(), names.end(), "USB0::0x1111::0x2222::X1::INSTR"), names.end())
      << "alias-only resources are listed";
  EXPECT_EQ(std::find(names.begin(), names.end(), "GPIB0::9::INSTR"), names.end());
  // 13 described resources, the configured closed socket and the alias-only USB resource make 15;
  // the 'usbq' entry adds none.
  EXPECT_EQ(names.size(), 15u);
  // The order is strict, so two neighbours that are equal but for case fail here too.
  for (size_t i = 1; i < names.size(); ++i) {
    EXPECT_TRUE(zu::text::LessNoCaseWide()(zu::dsc::Widen(names[i - 1]), zu::dsc::Widen(names[i])))
        << names[i - 1] << " before " << names[i];
  }
}

TEST_F(ResourceListingTest, GetItemPropertiesChecksThatTheResourceExists) {
  TagValues values;
  // Parsing accepts this name, then the existence check for GPIB, made by a find and not by
  // opening, turns it down. It has no alias, so nothing is described from the name.
  EXPECT_EQ(GetItem(*driver_, "GPIB0::9::INSTR", &values), VQ_E_RESOURCE_NOT_ACCESSIBLE)
      << "configured, but VISA does not find it";
  EXPECT_EQ(GetItem(*driver_, "GPIB0::5::INSTR", &values), S_OK);
  ExpectTags(values, {{TagGpibPrimaryAddress, Long(5)}, {TagAlias, Text("dmm")}}, "GPIB");
  EXPECT_EQ(GetItem(*driver_, "not a resource", &values), VQ_E_RESOURCE_NOT_ACCESSIBLE);
  // The open fails, and the find that follows tells a missing resource from one that is there but
  // does not answer.
  EXPECT_EQ(GetItem(*driver_, "VXI0::9::INSTR", &values), VQ_E_RESOURCE_NOT_ACCESSIBLE)
      << "valid name, nothing there";

  // By alias: the name given differs from the resource name, which is then the alias.
  EXPECT_EQ(GetItem(*driver_, "usbq", &values), S_OK);
  ExpectTags(values, {{TagAlias, Text("usbq")}, {TagModelName, Text("UX-2040")}}, "usbq");
  // The session's name: the alias's resource as the configuration spells it.
  EXPECT_TRUE(EqualNoCaseAscii(zu::dsc::Narrow(TextOf(values, TagResourceName)),
                          "USB0::0x3A17::0x0042::1A2B::0::INSTR"));
  // A name in other letter case is kept as given.
  EXPECT_EQ(GetItem(*driver_, "usb0::0x3a17::0x0042::1a2b::0::INSTR", &values), S_OK);
  EXPECT_EQ(TextOf(values, TagResourceName), L"usb0::0x3a17::0x0042::1a2b::0::INSTR");

  // The alias-only resource is not there: described from its name.
  EXPECT_EQ(GetItem(*driver_, "USB0::0x1111::0x2222::X1::INSTR", &values), S_OK);
  ExpectTags(values,
             {{TagInterfaceKind, ULong(2)}, {TagAlias, Text("bench")}, {TagPresent, Long(0)},
              {TagResourceName, Text("USB0::0x1111::0x2222::X1::INSTR")}},
             "alias-only");
  // A null bag is accepted by this call, whereas GetItemProperties answers E_POINTER for one.
  EXPECT_EQ(driver_->CompleteItemProperties(L"GPIB0::5::INSTR", nullptr), S_OK);
}

TEST_F(ResourceListingTest, AliasesAndAccessChecks) {
  EXPECT_EQ(driver_->GetItemAlias(L"GPIB0::5::INSTR"), L"dmm");
  // Names are matched without regard to case, but the alias comes back as the file spells it.
  EXPECT_EQ(driver_->GetItemAlias(L"gpib0::5::instr"), L"dmm");
  EXPECT_EQ(driver_->GetItemAlias(L"DMM"), L"dmm") << "an alias finds its own entry";
  EXPECT_EQ(driver_->GetItemAlias(L"GPIB0::6::INSTR"), L"");
  EXPECT_EQ(driver_->GetItemAlias(L""), L"") << "an empty name is no unaliased entry";

  CzuBStr message;
  EXPECT_EQ(driver_->TestItemAccess(nullptr, L"USB0::0x3A17::0x0042::1A2B::0::INSTR", &message), S_OK);
  EXPECT_TRUE(message.IsNull());
  EXPECT_EQ(driver_->TestItemAccess(nullptr, L"VXI0::9::INSTR", &message),
            VQ_E_RESOURCE_NOT_ACCESSIBLE);
  ASSERT_FALSE(message.IsNull());
  EXPECT_STREQ(message.get(), L"Could not access the resource.");
  EXPECT_EQ(driver_->TestItemAccess(nullptr, L"VXI0::9::INSTR", nullptr),
            VQ_E_RESOURCE_NOT_ACCESSIBLE);
}

TEST_F(ResourceListingTest, AConfigurationRewrittenByAnotherProgramIsSeenByTheNextCall) {
  EXPECT_EQ(driver_->GetItemAlias(L"GPIB0::5::INSTR"), L"dmm");
  // The whole configuration is replaced while the driver lives, with no call to tell it; each
  // query that follows has to notice by itself.
  system_.Configure(
      "[ALIASES]\n"
      "NumAliases=2\n"
      "Alias0=\"'meter','GPIB0::5::INSTR'\"\n"
      "Alias1=\"'probe','PXI0::CHASSIS1::SLOT9::INSTR'\"\n");
  EXPECT_EQ(driver_->GetItemAlias(L"GPIB0::5::INSTR"), L"meter");
  EXPECT_EQ(driver_->GetItemAlias(L"bench"), L"");

  HRESULT result = E_FAIL;
  // The new alias brings in a resource that is not described. The 'bench' resource and the closed
  // socket disappear because only the old configuration mentioned them.
  const std::vector<std::string> names = EnumerateNames(*driver_, &result);
  EXPECT_NE(std::find(names.begin(), names.end(), "PXI0::CHASSIS1::SLOT9::INSTR"), names.end());
  EXPECT_EQ(std::find(names.begin(), names.end(), "USB0::0x1111::0x2222::X1::INSTR"), names.end());
  EXPECT_EQ(std::find(names.begin(), names.end(), ClosedSocketName()), names.end())
      << "no longer configured";

  const std::map<std::string, TagValues> items = EnumerateItems(*driver_, &result);
  ASSERT_EQ(items.count("PXI0::CHASSIS1::SLOT9::INSTR"), 1u);
  ExpectTags(items.at("PXI0::CHASSIS1::SLOT9::INSTR"),
             {{TagInterfaceKind, ULong(1)}, {TagAlias, Text("probe")}}, "alias-only PXI");
}

TEST(ResourceListingEmptyTest, AnEmptySystemHasNoItems) {
  SimulatedSystem system;
  system.Describe("resources:\n");
  RecordingSink sink;
  auto driver = MakeDriver(&sink);
  HRESULT result = E_FAIL;
  // FindResources turns 'nothing found' into S_FALSE, which is not a failure, so both enumerations
  // go on to the alias-only entries and here find none.
  EXPECT_TRUE(EnumerateNames(*driver, &result).empty());
  EXPECT_EQ(result, S_FALSE);
  EXPECT_TRUE(EnumerateItems(*driver, &result).empty());
  EXPECT_EQ(result, S_FALSE);

  // An alias-only resource is still an item when VISA finds nothing.
  system.Configure("[ALIASES]\nNumAliases=1\nAlias0=\"'lab','TCPIP0::lab.example::INSTR'\"\n");
  EXPECT_EQ(EnumerateNames(*driver, &result),
            (std::vector<std::string>{"TCPIP0::lab.example::INSTR"}));
  EXPECT_EQ(result, S_FALSE) << "the result is the search's";
  // EnumerateItems judges by the items it made, not by the search: one alias-only item gives S_OK
  // where the name listing gave S_FALSE.
  const auto items = EnumerateItems(*driver, &result);
  EXPECT_EQ(result, S_OK);
  ASSERT_EQ(items.count("TCPIP0::lab.example::INSTR"), 1u);
  ExpectTags(items.at("TCPIP0::lab.example::INSTR"),
             {{TagInterfaceKind, ULong(6)}, {TagAlias, Text("lab")}}, "alias-only TCPIP");
}

TEST(ResourceListingEmptyTest, ABrokenDescriptionMakesTheListingFail) {
  SimulatedSystem system;
  system.Describe("resources: [not, a, mapping]\n");
  RecordingSink sink;
  auto driver = MakeDriver(&sink);
  // Preset to success, so E_FAIL must come from the calls. A search error other than 'nothing
  // found' ends either enumeration before the alias-only entries are read.
  HRESULT result = S_OK;
  EXPECT_TRUE(EnumerateNames(*driver, &result).empty());
  EXPECT_EQ(result, E_FAIL);
  EXPECT_TRUE(EnumerateItems(*driver, &result).empty());
  EXPECT_EQ(result, E_FAIL);
}

// ---------------------------------------------------------------------------------------
// Failing attribute reads and host-name look-ups, through the driver's call table.

struct FailingRead {
  // Compared exactly with the name the library reports for the session, so letter case matters.
  std::string resource;
  ViAttr attribute = 0;
};
// Kept at file level because the call table holds plain function pointers, which cannot capture.
// The test sets it before each pass and clears it at the end.
FailingRead failingRead;

// Fails one attribute of one resource and passes everything else on. The attribute is compared
// first, so the name is fetched only for candidate reads. That fetch uses the real table: through
// the replaced entry it would call itself without end when the failing attribute is
// VI_ATTR_RSRC_NAME.
ViStatus GetAttributeFailingOne(ViObject vi, ViAttr attribute, void* value) {
  if (attribute == failingRead.attribute) {
    char name[kVisaBufferSize + 1] = {};
    if (RealDriverCalls().viGetAttribute(vi, VI_ATTR_RSRC_NAME, name) >= 0 &&
        failingRead.resource == name) {
      return VI_ERROR_NSUP_ATTR;
    }
  }
  return RealDriverCalls().viGetAttribute(vi, attribute, value);
}

TEST_F(ResourceListingTest, AFailingRequiredReadDropsTheItem) {
  DriverCalls calls = RealDriverCalls();
  calls.viGetAttribute = GetAttributeFailingOne;
  ScopedDriverCalls scope(calls);

  // A failed required read makes the fill from the session fail. EnumerateItems has no fallback
  // for that: KeepIfFilled drops the bag. GetItemProperties falls back to the name if the alias
  // tag is set, which is why the same failure can give S_OK there.
  const struct {
    const char* resource;
    ViAttr attribute;
    HRESULT getItem;  // what GetItemProperties gives
  } cases[] = {
      // The session fill has already set the alias, so the item is described from its name.
      {"PXI0::CHASSIS1::SLOT3::INSTR", VI_ATTR_MODEL_NAME, S_OK},
      {"USB0::0x3A17::0x0042::1A2B::0::INSTR", VI_ATTR_USB_SERIAL_NUM, S_OK},
      {"TCPIP0::10.0.0.7::inst0::INSTR", VI_ATTR_TCPIP_ADDR, S_OK},
      {"PXI0::1::BACKPLANE", VI_ATTR_PXI_CHASSIS, S_OK},
      // Nothing is known yet when the name itself cannot be read.
      {"VXI0::3::INSTR", VI_ATTR_RSRC_NAME, E_FAIL},
  };
  for (const auto& c : cases) {
    failingRead = {c.resource, c.attribute};
    HRESULT result = E_FAIL;
    const auto items = EnumerateItems(*driver_, &result);
    EXPECT_EQ(result, S_OK);
    EXPECT_EQ(items.count(c.resource), 0u) << c.resource << " must be left out";
    // The full listing has 15 items, so dropping one leaves 14.
    EXPECT_EQ(items.size(), 14u) << c.resource << ": every other item stays";

    TagValues values;
    EXPECT_EQ(GetItem(*driver_, c.resource, &values), c.getItem) << c.resource;
    if (c.getItem == S_OK) {
      EXPECT_EQ(TextOf(values, TagResourceName), zu::dsc::Widen(c.resource));
      EXPECT_NE(values.count(TagIsBackplane), 0u);
    }
  }
  failingRead = {};
}


// A library out of memory, one call at a time: the item asked for is not "not found".
enum class OutOfMemoryIn { kNothing, kParse, kFind, kOpen };
// Selects which of the three replaced calls below reports VI_ERROR_ALLOC; the others go to the
// real library.
OutOfMemoryIn outOfMemoryIn = OutOfMemoryIn::kNothing;

ViStatus ParseOutOfMemory(ViSession rm, const char* name, uint16_t* type, uint16_t* number,
                          char* rsrcClass, char* expanded, char* alias) {
  // Returns before the outputs are written; ParseResourceName turns this status into a thrown
  // E_OUTOFMEMORY before it reads them.
  if (outOfMemoryIn == OutOfMemoryIn::kParse) return VI_ERROR_ALLOC;
  return RealDriverCalls().viParseRsrcEx(rm, name, type, number, rsrcClass, expanded, alias);
}
ViStatus FindOutOfMemory(ViSession rm, const char* expr, ViFindList* list, uint32_t* count,
                         char* description) {
  if (outOfMemoryIn == OutOfMemoryIn::kFind) return VI_ERROR_ALLOC;
  return RealDriverCalls().viFindRsrc(rm, expr, list, count, description);
}
ViStatus OpenOutOfMemory(ViSession rm, const char* name, ViAccessMode mode, uint32_t timeout,
                         ViSession* vi) {
  // FillAcceptedItem throws on this status only for a single item asked for by name; a listing
  // would describe the item from its name instead.
  if (outOfMemoryIn == OutOfMemoryIn::kOpen) return VI_ERROR_ALLOC;
  return RealDriverCalls().viOpen(rm, name, mode, timeout, vi);
}

TEST_F(ResourceListingTest, AnItemAskedForWhileTheLibraryIsOutOfMemoryIsNotCalledMissing) {
  DriverCalls calls = RealDriverCalls();
  calls.viParseRsrcEx = ParseOutOfMemory;
  calls.viFindRsrc = FindOutOfMemory;
  calls.viOpen = OpenOutOfMemory;
  ScopedDriverCalls scope(calls);
  // The first two rows show the usual results while no failure is chosen. GPIB0::5 has the alias
  // 'dmm', written before the find runs, so its row also proves that E_OUTOFMEMORY is returned
  // ahead of the alias fallback, which would otherwise apply.
  const struct {
    OutOfMemoryIn where;
    const char* resource;  // one the call in question is made for
    HRESULT getItem;
  } cases[] = {
      {OutOfMemoryIn::kNothing, "ASRL1::INSTR", S_OK},
      {OutOfMemoryIn::kNothing, "GPIB0::9::INSTR", VQ_E_RESOURCE_NOT_ACCESSIBLE},
      {OutOfMemoryIn::kParse, "ASRL1::INSTR", E_OUTOFMEMORY},
      {OutOfMemoryIn::kFind, "GPIB0::5::INSTR", E_OUTOFMEMORY},  // GPIB is found, never opened
      {OutOfMemoryIn::kOpen, "ASRL1::INSTR", E_OUTOFMEMORY},
  };
  for (const auto& c : cases) {
    outOfMemoryIn = c.where;
    TagValues values;
    EXPECT_EQ(GetItem(*driver_, c.resource, &values), c.getItem)
        << c.resource << " with the library out of memory in call " << static_cast<int>(c.where);
  }
  outOfMemoryIn = OutOfMemoryIn::kNothing;
}

// Opening a configured LAN instrument would make the library look the host up; the test
// stays on the machine by refusing the open itself.
ViStatus OpenRefusingLab(ViSession rm, const char* name, ViAccessMode mode, uint32_t timeout,
                         ViSession* vi) {
  // Any failure but busy makes FillAcceptedItem ask VisaFinds next; the configured name is found,
  // so the item is described from its name.
  if (std::strstr(name, "lab.example") != nullptr) return VI_ERROR_RSRC_NFOUND;
  return RealDriverCalls().viOpen(rm, name, mode, timeout, vi);
}

TEST(ResourceListingHostTest, AHostThatCannotBeResolvedHasNoAddress) {
  SimulatedSystem system;
  system.Describe("resources:\n");
  // The entry has no Static0 line, and the test expects TagStatic to be true: a missing key counts
  // as static.
  system.Configure(
      "[TCPIP-RSRCS]\nNumOfResources=1\nName0=\"TCPIP0::lab.example::inst3::INSTR\"\n");
  RecordingSink sink;
  auto driver = MakeDriver(&sink);
  const struct {
    const char* answer;  // of the resolver
    const char* expected;
  } cases[] = {{"", ""}, {"0.0.0.0", ""}, {"255.255.255.255", ""}, {"10.0.0.99", "10.0.0.99"}};
  static const DriverCalls calls = [] {
    DriverCalls c = WithFakeHostLookups(RealDriverCalls());
    c.viOpen = OpenRefusingLab;
    return c;
  }();
  for (const auto& c : cases) {
    FakeHostLookups resolver(FakeHostLookups::Answers{{"lab.example", c.answer}});
    ScopedDriverCalls scope(calls);
    TagValues values;
    ASSERT_EQ(GetItem(*driver, "TCPIP0::lab.example::inst3::INSTR", &values), S_OK)
        << "configured, so VISA finds it although it does not answer";
    ExpectTags(values,
               {{TagInterfaceKind, ULong(6)}, {TagPresent, Long(0)},
                {TagHostName, Text("lab.example")}, {TagIpAddress, Text(c.expected)},
                {TagTcpipDeviceName, Text("inst3")}, {TagStatic, Bool(true)},
                {TagDeletable, Bool(true)}, {Tag1033, Text("")}, {Tag1034, Bool(false)}},
               c.expected);
  }
}

// Configured LAN resources that do not answer, by host names the resolver never answers, by
// one it answers and by a number: each name is looked up once, however many resources it
// has, the enumeration waits once for all of them, and each silent name has no address.
TEST(ResourceListingHostTest, AnEnumerationLooksEachHostUpOnceAndWaitsOnceForAll) {
  SimulatedSystem system;
  system.Describe("resources:\n");
  // Two entries share silent-a.example, to show that look-ups are made by host and not by
  // resource; the last entry is numeric and needs none.
  system.Configure("[TCPIP-RSRCS]\nNumOfResources=5\n"
                   "Name0=\"TCPIP0::silent-a.example::inst0::INSTR\"\n"
                   "Name1=\"TCPIP0::silent-a.example::5025::SOCKET\"\n"
                   "Name2=\"TCPIP0::silent-b.example::inst0::INSTR\"\n"
                   "Name3=\"TCPIP0::lab.example::inst3::INSTR\"\n"
                   "Name4=\"TCPIP0::10.0.0.5::inst0::INSTR\"\n");
  static const DriverCalls calls = [] {
    DriverCalls c = WithFakeHostLookups(RealDriverCalls());
    c.viOpen = [](ViSession, const char*, ViAccessMode, uint32_t, ViSession*) -> ViStatus {
      return VI_ERROR_RSRC_NFOUND;  // no LAN instrument answers
    };
    return c;
  }();
  FakeHostLookups resolver(FakeHostLookups::Answers{{"lab.example", "10.0.0.99"}});
  ScopedDriverCalls scope(calls);
  RecordingSink sink;
  auto driver = MakeDriver(&sink);
  HRESULT result = E_FAIL;
  const auto before = std::chrono::steady_clock::now();
  // EnumerateItems passes one ItemAddresses to the fill of each item found and calls its
  // Complete() once, after the configuration lock is released. Sharing that object is what makes
  // one look-up per host and one common wait possible.
  const auto items = EnumerateItems(*driver, &result);
  const auto took = std::chrono::steady_clock::now() - before;
  EXPECT_EQ(result, S_OK);
  const struct {
    const char* name;
    const char* address;
  } expected[] = {{"TCPIP0::silent-a.example::inst0::INSTR", ""},
                  {"TCPIP0::silent-a.example::5025::SOCKET", ""},
                  {"TCPIP0::silent-b.example::inst0::INSTR", ""},
                  {"TCPIP0::lab.example::inst3::INSTR", "10.0.0.99"},
                  {"TCPIP0::10.0.0.5::inst0::INSTR", "10.0.0.5"}};
  for (const auto& e : expected) {
    ASSERT_EQ(items.count(e.name), 1u) << e.name;
    ExpectTags(items.at(e.name), {{TagIpAddress, Text(e.address)}, {TagPresent, Long(0)}}, e.name);
  }
  EXPECT_EQ(resolver.Started("silent-a.example"), 1);
  EXPECT_EQ(resolver.Started("silent-b.example"), 1);
  EXPECT_EQ(resolver.Started("lab.example"), 1);
  EXPECT_EQ(resolver.StartedInAll(), 3) << "the number never reaches the resolver";
  // The silent names never end here: a wait per name would take the bound once per name.
  EXPECT_GE(took, kHostLookupBound);
  // Two silent names waited for in turn would take at least twice the bound, so staying below that
  // shows a common wait.
  EXPECT_LT(took, 2 * kHostLookupBound);

  // The same for one item, which also waits at most the bound.
  TagValues values;
  ASSERT_EQ(GetItem(*driver, "TCPIP0::silent-b.example::inst0::INSTR", &values), S_OK);
  ExpectTags(values, {{TagIpAddress, Text("")}, {TagHostName, Text("silent-b.example")}}, "one item");
}

// ---------------------------------------------------------------------------------------
// Tags that only some configured resources carry.

TEST(ResourceListingConfiguredTest, ConfiguredTcpipItemsNotEnteredByHandAreMarked) {
  LoopbackListener listener;
  const uint16_t closedPort = ClosedLoopbackPort();
  const std::string openSocket =
      "TCPIP0::127.0.0.1::" + std::to_string(listener.port()) + "::SOCKET";
  const std::string closedSocket = "TCPIP0::127.0.0.1::" + std::to_string(closedPort) + "::SOCKET";
  SimulatedSystem system;
  system.Describe("resources:\n"
                  "  " + openSocket + ": {}\n"
                  "  TCPIP0::10.0.0.7::inst0::INSTR: {}\n"
                  "  TCPIP0::10.0.0.8::inst0::INSTR: {}\n"
                  "  TCPIP0::10.0.0.9::inst0::INSTR: {}\n");
  system.Configure("[TCPIP-RSRCS]\n"
                   "NumOfResources=4\n"
                   "Name0=\"" + openSocket + "\"\n"
                   "Enabled0=1\n"
                   "Static0=0\n"
                   "Name1=\"tcpip0::10.0.0.7::inst0::instr\"\n"
                   "Enabled1=1\n"
                   "Static1=0\n"
                   "Name2=\"TCPIP0::10.0.0.8::inst0::INSTR\"\n"
                   "Enabled2=1\n"
                   "Static2=1\n"
                   "Name3=\"" + closedSocket + "\"\n"
                   "Enabled3=1\n"
                   "Static3=0\n"
                   "\n"
                   "[ALIASES]\n"
                   "NumAliases=1\n"
                   "Alias0=\"'scope','tcpip0::10.0.0.7::inst0::instr'\"\n");
  RecordingSink sink;
  auto driver = MakeDriver(&sink);

  const struct {
    std::string name;
    bool marked;
    const char* why;
  } cases[] = {
      {openSocket, true, "configured socket that answers"},
      {"TCPIP0::10.0.0.7::inst0::INSTR", true, "configured in other letter case"},
      {"scope", true, "by its alias"},
      {"TCPIP0::10.0.0.8::inst0::INSTR", false, "entered by hand"},
      {"TCPIP0::10.0.0.9::inst0::INSTR", false, "not configured"},
      {closedSocket, false, "configured, but described from its name"},
  };
  for (const auto& c : cases) {
    TagValues values;
    ASSERT_EQ(GetItem(*driver, c.name, &values), S_OK) << c.why;
    EXPECT_EQ(values.at(TagInterfaceKind), ULong(6)) << c.why;
    if (c.marked) {
      ExpectTags(values, {{Tag1038, Bool(true)}, {Tag1039, Long(1)}, {Tag103A, ULong(8)}}, c.why);
    } else {
      EXPECT_EQ(values.count(Tag1038) + values.count(Tag1039) + values.count(Tag103A), 0u)
          << c.why;
    }
  }

  // An enumeration marks the same items.
  HRESULT result = E_FAIL;
  const auto items = EnumerateItems(*driver, &result);
  EXPECT_EQ(result, S_OK);
  std::set<std::string> marked;
  for (const auto& item : items) {
    if (item.second.count(Tag1038) != 0) marked.insert(item.first);
  }
  EXPECT_EQ(marked, (std::set<std::string>{openSocket, "TCPIP0::10.0.0.7::inst0::INSTR"}));
}

TEST(ResourceListingConfiguredTest, MadeUpUsbSerialNumbersAreNotShown) {
  SimulatedSystem system;
  // Busy instruments are described from their names.
  system.Describe("resources:\n"
                  "  USB0::0x3A17::0x0043::ZU-VISA0042::0::INSTR: {state: busy}\n"
                  "  USB0::0x3A17::0x0044::ZU-VISA::0::INSTR: {state: busy}\n"
                  "  USB0::0x3A17::0x0045::ZU-VIS::0::INSTR: {state: busy}\n"
                  "  USB0::0x3A17::0x0046::X-ZU-VISA::0::INSTR: {state: busy}\n"
                  "  USB0::0x3A17::0x0047::4711::0::INSTR: {state: busy}\n");
  RecordingSink sink;
  auto driver = MakeDriver(&sink);
  // Only a serial that begins with 'ZU-VISA' is blanked: 'ZU-VIS' is one letter short and
  // 'X-ZU-VISA' has it further in, so both are kept. '4711' is padded to eight places, 00004711.
  const struct {
    const char* name;
    const char* serial;
  } cases[] = {
      {"USB0::0x3A17::0x0043::ZU-VISA0042::0::INSTR", ""},
      {"USB0::0x3A17::0x0044::ZU-VISA::0::INSTR", ""},
      {"USB0::0x3A17::0x0045::ZU-VIS::0::INSTR", "ZU-VIS"},
      {"USB0::0x3A17::0x0046::X-ZU-VISA::0::INSTR", "X-ZU-VISA"},
      {"USB0::0x3A17::0x0047::4711::0::INSTR", "00004711"},
  };
  HRESULT result = E_FAIL;
  const auto items = EnumerateItems(*driver, &result);
  EXPECT_EQ(result, S_OK);
  for (const auto& c : cases) {
    TagValues values;
    ASSERT_EQ(GetItem(*driver, c.name, &values), S_OK) << c.name;
    // A busy resource skips the existence check and is reported as present, though no session to
    // it was opened.
    ExpectTags(values,
               {{TagPresent, Long(1)}, {TagInterfaceKind, ULong(2)},
                {TagSerialNumber, Text(c.serial)}},
               c.name);
    ASSERT_EQ(items.count(c.name), 1u) << c.name;
    ExpectTags(items.at(c.name), {{TagSerialNumber, Text(c.serial)}}, c.name);
  }
}

TEST(ResourceListingConfiguredTest, ParallelPortsGetNoSerialSettings) {
  SimulatedSystem system;
  system.Describe("resources:\n"
                  "  ASRL10::INSTR:\n"
                  "    attributes:\n"
                  "      VI_ATTR_INTF_INST_NAME: ASRL10 (LPT1 - Parallel port)\n"
                  "  ASRL11::INSTR:\n"
                  "    attributes:\n"
                  "      VI_ATTR_INTF_INST_NAME: ASRL11 (/dev/ttyS1 - Serial port)\n");
  // Ports on device servers, described from the file.
  const char* const settings =
      "BaudRate%d=19200\nDataBits%d=7\nParity%d=2\nStopBits%d=20\nFlowCtrl%d=1\n";
  std::string config = "[ASRL-RSRC-ALIAS]\nNumOfResources=2\n";
  // The server's name decides here: 'LPT-bridge.lab' begins with LPT and counts as a parallel
  // port, 'devsrv.lab' does not.
  const char* const servers[] = {"LPT-bridge.lab", "devsrv.lab"};
  // i numbers the keys in the configuration and 20 + i the port; i = 1 gives Name1 for ASRL21,
  // with SystemName1 set to devsrv.lab.
  for (int i = 0; i < 2; ++i) {
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, "Name%d=\"ASRL%d::INSTR\"\nEnabled%d=1\nStatic%d=1\n",
                  i, 20 + i, i, i);
    config += buffer;
    config += "SystemName" + std::to_string(i) + "=\"" + servers[i] + "\"\n";
    // The format holds five %d, each taking the same index: BaudRate1=19200, DataBits1=7 and so
    // on. The buffer can be reused, since config already holds its earlier text.
    std::snprintf(buffer, sizeof buffer, settings, i, i, i, i, i);
    config += buffer;
  }
  system.Configure(config);
  RecordingSink sink;
  auto driver = MakeDriver(&sink);

  const PropertyTag serialTags[] = {TagBaudRate, TagDataBits, TagParity, TagStopBits,
                                    TagFlowControl};
  // ASRL10 and ASRL11 are described and so present; ASRL20 and ASRL21 stand only in the
  // configuration and are not. Each pair has one parallel port, so the rule is checked for a
  // session and for a description from the configuration.
  const struct {
    const char* name;
    const char* portName;
    int32_t present;
    bool settings;
  } cases[] = {
      {"ASRL10::INSTR", "LPT1", 1, false},
      {"ASRL11::INSTR", "/dev/ttyS1", 1, true},
      {"ASRL20::INSTR", "LPT-bridge.lab", 0, false},
      {"ASRL21::INSTR", "devsrv.lab", 0, true},
  };
  for (const auto& c : cases) {
    TagValues values;
    ASSERT_EQ(GetItem(*driver, c.name, &values), S_OK) << c.name;
    ExpectTags(values,
               {{TagInterfaceKind, ULong(5)}, {TagPortName, Text(c.portName)},
                {TagPresent, Long(c.present)}},
               c.name);
    for (PropertyTag tag : serialTags) {
      EXPECT_EQ(values.count(tag), c.settings ? 1u : 0u)
          << c.name << ": tag 0x" << std::hex << tag;
    }
  }
  TagValues fromFile;
  // The configured values 19200, 7, 2, 20 and 1 all differ from what ports without such attributes
  // give in the rack test (9600, 8, 0, 10 and 0), so defaults cannot pass for them.
  ASSERT_EQ(GetItem(*driver, "ASRL21::INSTR", &fromFile), S_OK);
  ExpectTags(fromFile,
             {{TagBaudRate, ULong(19200)}, {TagDataBits, ULong(7)}, {TagParity, ULong(2)},
              {TagStopBits, ULong(20)}, {TagFlowControl, ULong(1)}},
             "ASRL21");
}

// Find lists the driver opened and closed, counted through its call table.
struct FindListCount {
  // Static, as the two functions below go into the call table as plain pointers and have no object
  // to count in. Both counters are reset for each run.
  static inline int opened = 0;
  static inline int closed = 0;
  // Handle of the find list still open, 0 for none. One is enough, as FindResources holds one list
  // at a time.
  static inline ViFindList last = 0;
  static ViStatus FindRsrc(ViSession rm, const char* expr, ViFindList* list, uint32_t* count,
                           char desc[]) {
    const ViStatus status = RealDriverCalls().viFindRsrc(rm, expr, list, count, desc);
    // Only a successful call that was given a place for the list opens one; the existence check
    // passes null and must not count.
    if (status >= 0 && list != nullptr) {
      ++opened;
      last = *list;
    }
    return status;
  }
  static ViStatus Close(ViObject vi) {
    // The same call closes other handles too, so only the one remembered from the find counts, and
    // clearing it keeps a second close from counting again.
    if (vi == last && last != 0) {
      ++closed;
      last = 0;
    }
    return RealDriverCalls().viClose(vi);
  }
};

TEST(ResourceListingFaultTest, NoAllocationFailureLeavesAFindListOpen) {
  SimulatedSystem system;
  system.Describe("resources:\n"
                  "  GPIB0::1::INSTR: {}\n"
                  "  GPIB0::2::INSTR: {}\n"
                  "  GPIB0::3::INSTR: {}\n"
                  "  ASRL1::INSTR: {}\n");
  RecordingSink sink;
  auto driver = MakeDriver(&sink);
  DriverCalls calls = RealDriverCalls();
  calls.viFindRsrc = FindListCount::FindRsrc;
  calls.viClose = FindListCount::Close;
  ScopedDriverCalls installed(calls);

  // Both operations go through FindResources, whose VisaHandle has to close the list even when
  // adding a name fails halfway.
  const std::function<HRESULT()> operations[] = {
      [&] {
        std::vector<IvqSysPropertyBag4*> bags;
        const HRESULT result = driver->EnumerateItems(bags);
        // The enumeration hands its references to the caller, who releases them; after a failure
        // it adds none to the vector.
        for (IvqSysPropertyBag4* bag : bags) bag->Release();
        return result;
      },
      [&] {
        std::vector<std::wstring> names;
        return driver->EnumerateItemNames(names);
      },
  };
  int failures = 0;
  for (const auto& operation : operations) {
    // Fails the first allocation, then the second, and so on, until a run ends without the failure
    // having fired, which means there was no further allocation to fail. The limit of 200 only
    // keeps the loop finite.
    for (int nth = 1; nth < 200; ++nth) {
      FindListCount::opened = FindListCount::closed = 0;
      bool fired = false;
      HRESULT result = S_OK;
      {
        // The failure is in force only inside this block; fired() is read before the block ends,
        // and the checks run outside it.
        zu::objmodel::ScopedAllocationFailure failure(nth);
        result = operation();
        fired = failure.fired();
      }
      EXPECT_EQ(FindListCount::opened, FindListCount::closed) << "allocation " << nth;
      if (!fired) break;
      ++failures;
      // A failure inside one item's fill may only drop that item and still give S_OK. S_FALSE
      // would say that nothing was found, which is untrue with four resources described.
      EXPECT_TRUE(FAILED(result) || result == S_OK) << "allocation " << nth;
    }
  }
  // Four names in each of two operations make at least 8.
  EXPECT_GE(failures, 8) << "each name found is an allocation that can fail";
}

}  // namespace
}  // namespace zu::driver

namespace zu::driver {
namespace {

using namespace zu::driver::testing;

// The index beside the table must give what a walk through the table in order gives: the
// first entry whose alias or name matches.
TEST(ResourceListingIndexTest, LookUpsFindTheFirstMatchingEntryInTableOrder) {
  SimulatedSystem system;
  system.Describe("resources:\n");
  system.Configure(
      "[GPIB-RSRC-ALIAS]\n"
      "NumOfResources=2\n"
      "Name0=\"GPIB0::1::INSTR\"\n"
      "Name1=\"gpib0::1::instr\"\n"
      "\n"
      "[ALIASES]\n"
      "NumAliases=3\n"
      "Alias0=\"'GPIB0::1::INSTR','GPIB0::5::INSTR'\"\n"
      "Alias1=\"'second','gpib0::1::instr'\"\n"
      "Alias2=\"'Second','GPIB0::6::INSTR'\"\n");
  RecordingSink sink;
  auto driver = MakeDriver(&sink);
  // Entry 0 is named so; entry 1 differs in case only; an alias-only entry has it as alias.
  EXPECT_EQ(driver->GetItemAlias(L"GPIB0::1::INSTR"), L"");
  // This spelling matches both entries but for case; entry 0 answers again, so the alias 'second',
  // held for gpib0::1::instr, is not given.
  EXPECT_EQ(driver->GetItemAlias(L"gpib0::1::INSTR"), L"");
  // An alias held twice (the file is another program's): the first holder answers.
  EXPECT_EQ(driver->GetItemAlias(L"SECOND"), L"second");
  EXPECT_EQ(driver->GetItemAlias(L"GPIB0::5::INSTR"), L"GPIB0::1::INSTR");
  // The name leads to the second holder and gives its own spelling, 'Second', although a look-up
  // by that alias finds the first.
  EXPECT_EQ(driver->GetItemAlias(L"GPIB0::6::INSTR"), L"Second");
}

}  // namespace
}  // namespace zu::driver
