/*
 * Drives the creation, validation, deletion and renaming of configured resources through the
 * driver's public calls, against a simulated system and a real configuration file. A test builds a
 * property-bag request, passes it to the driver, and then compares the returned code and tags with
 * the file as it was written. The fixture replaces the driver's library calls first, describes and
 * configures the system next, and creates the driver last, so the driver runs only against that
 * prepared state. Checks of refused requests also compare the file or the driver's answers before
 * and after, because a refusal must leave both as they were.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <errno.h>

#include <cstring>
#include <set>

#include <gtest/gtest.h>

#include "driver/DriverCalls.h"
#include "driver/DriverTestSupport.h"
#include "driver/PropertyTags.h"
#include "foundation/os/SystemCalls.h"

namespace zu::driver {
namespace {

using namespace zu::driver::testing;

const char kSystem[] = R"(
resources:
  TCPIP0::10.1.2.3::inst0::INSTR: {}
  TCPIP0::10.9.9.9::inst0::INSTR:
    state: not-answering
)";

// Five table entries: three TCPIP, one GPIB and one serial port. The aliases are bound to entries
// by resource name, so they add no entries of their own. Only ASRL3 is marked static, which is
// what lets DeleteItem remove it although it is not TCPIP. Tests count from these numbers, so a
// new record shifts expectations such as "Name3" and the table sizes.
const char kConfig[] =
    "[TCPIP-RSRCS]\n"
    "NumOfResources=3\n"
    "Name0=\"TCPIP0::10.0.0.1::INSTR\"\n"
    "Enabled0=1\n"
    "Static0=0\n"
    "Name1=\"TCPIP0::10.0.0.2::INSTR\"\n"
    "Enabled1=1\n"
    "Name2=\"TCPIP0::10.0.0.3::5025::SOCKET\"\n"
    "Enabled2=1\n"
    "\n"
    "[GPIB-RSRC-ALIAS]\n"
    "NumOfResources=1\n"
    "Name0=\"GPIB0::4::INSTR\"\n"
    "Enabled0=1\n"
    "Static0=0\n"
    "\n"
    "[ASRL-RSRC-ALIAS]\n"
    "NumOfResources=1\n"
    "Name0=\"ASRL3::INSTR\"\n"
    "Enabled0=1\n"
    "Static0=1\n"
    "SystemName0=\"devsrv.lab\"\n"
    "BaudRate0=9600\n"
    "DataBits0=8\n"
    "Parity0=0\n"
    "StopBits0=10\n"
    "FlowCtrl0=0\n"
    "\n"
    "[ALIASES]\n"
    "NumAliases=2\n"
    "Alias0=\"'first','TCPIP0::10.0.0.1::INSTR'\"\n"
    "Alias1=\"'meter','GPIB0::4::INSTR'\"\n";

// The tests stay on this machine: a LAN resource that the description does not simulate is
// not opened (the library would connect to it), and host names are not looked up.
ViStatus OpenOnlyLocal(ViSession rm, const char* name, ViAccessMode mode, uint32_t timeout,
                       ViSession* vi) {
  const bool local = std::strncmp(name, "TCPIP", 5) != 0 ||
                     std::strstr(name, "::127.0.0.1::") != nullptr ||
                     std::strstr(name, "::10.1.2.3::") != nullptr ||
                     std::strstr(name, "::10.9.9.9::") != nullptr;
  // VISA errors are negative, so ValidateNewItem's "< 0" test sees this as an instrument that
  // could not be opened.
  if (!local) return VI_ERROR_RSRC_NFOUND;
  return RealDriverCalls().viOpen(rm, name, mode, timeout, vi);
}
// Starts from the real table of calls and replaces the host lookups and viOpen, so the other calls
// still reach the library.
DriverCalls LocalCalls() {
  DriverCalls calls = WithFakeHostLookups(RealDriverCalls());
  calls.viOpen = OpenOnlyLocal;
  return calls;
}
const DriverCalls kLocalCalls = LocalCalls();

// The member order matters. Members are built from top to bottom and destroyed in reverse: the
// replaced calls are in place before the driver exists and stay until it is gone, and the sink
// outlives the driver that was given its address.
class ItemCreationTest : public ::testing::Test {
 protected:
  ItemCreationTest() : local_(kLocalCalls) {
    system_.Describe(kSystem);
    system_.Configure(kConfig);
    driver_ = MakeDriver(&sink_);
  }

  // A TCPIP request as the host sends it.
  static void Tcpip(Request& r, const std::string& host) {
    // Kind 6 is TCPIP. TagIsDevice is needed by ValidateNewItem alone; the checks that CreateItem
    // repeats do not read it.
    r.Bool(TagIsDevice, true).ULong(TagInterfaceKind, 6).Text(TagHostName, host);
  }
  static void Serial(Request& r, const std::string& name, const std::string& server) {
    r.Bool(TagIsDevice, true).ULong(TagInterfaceKind, 5).Text(TagResourceName, name)
        .Text(TagPortName, server);
  }
  // Runs ValidateNewItem, drains the returned enumerator into `used` if the caller wants the tags,
  // and checks the output rule on each call: an enumerator comes back exactly when the call
  // succeeds.
  HRESULT Validate(Request& r, std::set<PropertyTag>* used = nullptr) {
    IvqSysEnumPropertyTag* tags = nullptr;
    const HRESULT result = driver_->ValidateNewItem(r.bag(), &tags, nullptr);
    if (tags != nullptr) {
      PropertyTag tag = 0;
      uint32_t fetched = 0;
      while (tags->Next(1, &tag, &fetched) == S_OK && fetched == 1) {
        if (used != nullptr) used->insert(tag);
      }
      // A count of zero shows that the caller was handed the only reference. The pointer is
      // compared with null below but not used again.
      EXPECT_EQ(tags->Release(), 0u);
    }
    EXPECT_EQ(tags != nullptr, SUCCEEDED(result));
    return result;
  }
  // Calls CreateItem without validating first, so the checks under the exclusive lock are tested
  // on their own. The returned bag must exist exactly on success, and its contents are copied to
  // `values` before the only reference is released.
  HRESULT Create(Request& r, TagValues* values = nullptr) {
    IvqSysPropertyBag4* item = nullptr;
    const HRESULT result = driver_->CreateItem(r.bag(), &item);
    EXPECT_EQ(item != nullptr, SUCCEEDED(result));
    if (item != nullptr) {
      if (values != nullptr) *values = ReadBag(item);
      EXPECT_EQ(item->Release(), 0u);
    }
    return result;
  }
  IniSections File() const { return ParseIni(system_.ConfigText()); }

  ScopedDriverCalls local_;
  SimulatedSystem system_;
  RecordingSink sink_;
  std::unique_ptr<CVisaSysExpertDriver> driver_;
};

TEST_F(ItemCreationTest, ASocketOnALoopbackListenerIsCreatedWithItsAlias) {
  // Must stay in scope until Create returns. A socket is not opened during validation, but
  // describing the created item opens it, and TagPresent is 1 only while something listens on this
  // port.
  LoopbackListener listener;
  Request request;
  Tcpip(request, "127.0.0.1");
  request.ULong(TagTcpipPort, listener.port()).Text(TagAlias, "sock1");
  std::set<PropertyTag> used;
  ASSERT_EQ(Validate(request, &used), S_OK);
  // The address and device-name tags are reported although the request did not carry them: for a
  // TCPIP item the four addressing tags are marked as used together.
  EXPECT_EQ(used, (std::set<PropertyTag>{TagIsDevice, TagAlias, TagInterfaceKind, TagHostName,
                                         TagIpAddress, TagTcpipDeviceName, TagTcpipPort}));
  TagValues values;
  ASSERT_EQ(Create(request, &values), S_OK);
  const std::string name = "TCPIP0::127.0.0.1::" + std::to_string(listener.port()) + "::SOCKET";
  ExpectTags(values,
             {{TagResourceName, Text(name.c_str())}, {TagPresent, Long(1)},
              {TagInterfaceKind, ULong(6)}, {TagTcpipPort, ULong(listener.port())},
              {TagStatic, Bool(true)}, {TagDeletable, Bool(true)}, {TagAlias, Text("sock1")}},
             name);

  const IniSections file = File();
  const auto& tcpip = file.at("TCPIP-RSRCS");
  EXPECT_EQ(tcpip.at("NumOfResources"), "4");
  // Records are numbered from zero, so the three configured ones hold 0 to 2 and the new one
  // becomes number 3. The alias list grows in the same way, from two records to a third at index
  // 2.
  EXPECT_EQ(tcpip.at("Name3"), name);
  EXPECT_EQ(tcpip.at("Enabled3"), "1");
  EXPECT_EQ(tcpip.at("Static3"), "1");
  EXPECT_EQ(file.at("ALIASES").at("NumAliases"), "3");
  EXPECT_EQ(file.at("ALIASES").at("Alias2"), "'sock1','" + name + "'");

  // The same socket again, and the alias again.
  EXPECT_EQ(Validate(request), VQ_E_ALREADY_IN_USE);
  // The alias is looked up before the kind is read, so this request is already refused because
  // "sock1" is taken. The table stays at six entries: five from kConfig and the one created above.
  EXPECT_EQ(Create(request), VQ_E_ALREADY_IN_USE);
  EXPECT_EQ(ReadTableFromFile(system_.configPath()).size(), 6u) << "nothing was added";
}

TEST_F(ItemCreationTest, TcpipRequestsAreCheckedInOrder) {
  const struct {
    const char* what;
    std::string host;
    std::string device;
    uint32_t port;
    HRESULT expected;
  } cases[] = {
      {"instrument that answers", "10.1.2.3", "", 0, S_OK},
      {"instrument with a device name is not opened", "10.9.9.9", "inst1", 0, S_OK},
      {"instrument that does not answer", "10.9.9.9", "", 0, VQ_E_INSTRUMENT_OPEN_FAILED},
      {"socket and device name", "10.1.2.3", "inst0", 5025, VQ_E_INVALID_COMBINATION},
      {"port too large", "10.1.2.3", "", 65536, VQ_E_INVALID_VALUE},
      {"empty host", "", "", 5025, VQ_E_INVALID_VALUE},
      {"host with a blank", "10.1.2.3 x", "", 5025, VQ_E_INVALID_VALUE},
      {"host with a colon", "fe80::1", "", 5025, VQ_E_INVALID_VALUE},
      {"device with a quote", "10.1.2.3", "in'st", 0, VQ_E_INVALID_VALUE},
      {"configured socket", "10.0.0.3", "", 5025, VQ_E_ALREADY_IN_USE},
  };
  for (const auto& c : cases) {
    Request request;
    Tcpip(request, c.host);
    if (!c.device.empty()) request.Text(TagTcpipDeviceName, c.device);
    if (c.port != 0) request.ULong(TagTcpipPort, c.port);
    EXPECT_EQ(Validate(request), c.expected) << c.what;
  }

  // The checks in front of the kind.
  Request device;
  device.Bool(TagIsDevice, false).ULong(TagInterfaceKind, 6).Text(TagHostName, "10.1.2.3");
  EXPECT_EQ(Validate(device), VQ_E_INVALID_VALUE);
  // A missing device flag and a false one give different codes: the failed read is passed on as it
  // is, while a flag that reads as false is an invalid value.
  Request noDevice;
  noDevice.ULong(TagInterfaceKind, 6).Text(TagHostName, "10.1.2.3");
  EXPECT_EQ(Validate(noDevice), VQ_E_PROPERTY_NOT_FOUND);
  Request refused;
  Tcpip(refused, "10.1.2.3");
  refused.Bool(Tag1009, true);
  EXPECT_EQ(Validate(refused), VQ_E_INVALID_VALUE);
  // Only kinds 5 and 6 can be created. Another kind falls through both branches of CheckRequest to
  // the invalid-value result at its end.
  Request kind;
  kind.Bool(TagIsDevice, true).ULong(TagInterfaceKind, 3);
  EXPECT_EQ(Validate(kind), VQ_E_INVALID_VALUE);
  Request alias;
  Tcpip(alias, "10.1.2.3");
  alias.Text(TagAlias, "METER");
  EXPECT_EQ(Validate(alias), VQ_E_ALREADY_IN_USE) << "aliases compare ignoring case";
  Request badAlias;
  Tcpip(badAlias, "10.1.2.3");
  badAlias.Text(TagAlias, "my meter");
  EXPECT_EQ(Validate(badAlias), VQ_E_INVALID_ALIAS);

  // Used tags with the optional ones.
  Request full;
  Tcpip(full, "10.1.2.3");
  // Tag1009 is accepted and reported as used when it is present and false; the same tag set to
  // true refused the request above. The manufacturer and model are only looked for, and their
  // values are not read by the validation.
  full.Bool(Tag1009, false).Text(TagManufacturerName, "M").Text(TagModelName, "X");
  std::set<PropertyTag> used;
  EXPECT_EQ(Validate(full, &used), S_OK);
  EXPECT_EQ(used, (std::set<PropertyTag>{Tag1009, TagManufacturerName, TagModelName, TagIsDevice,
                                         TagInterfaceKind, TagHostName, TagIpAddress,
                                         TagTcpipDeviceName, TagTcpipPort}));
}

TEST_F(ItemCreationTest, AnInstrumentIsCreatedByItsIpAddressWhenNoHostNameIsGiven) {
  Request request;
  request.Bool(TagIsDevice, true).ULong(TagInterfaceKind, 6).Text(TagIpAddress, "10.1.2.3");
  ASSERT_EQ(Validate(request), S_OK);
  TagValues values;
  ASSERT_EQ(Create(request, &values), S_OK);
  EXPECT_EQ(TextOf(values, TagResourceName), L"TCPIP0::10.1.2.3::INSTR");
  EXPECT_EQ(File().at("TCPIP-RSRCS").at("Name3"), "TCPIP0::10.1.2.3::INSTR");
  EXPECT_EQ(File().at("ALIASES").at("NumAliases"), "2") << "no alias, no alias record";
}

TEST_F(ItemCreationTest, RequestValuesOfAnotherTypeAreReadOrRefused) {
  // Items carry the kind unsigned; a host may build its request with a signed one.
  Request request;
  request.Bool(TagIsDevice, true).Long(TagInterfaceKind, 6).Text(TagIpAddress, "10.1.2.3");
  ASSERT_EQ(Validate(request), S_OK);
  TagValues values;
  ASSERT_EQ(Create(request, &values), S_OK);
  EXPECT_EQ(File().at("TCPIP-RSRCS").at("Name3"), "TCPIP0::10.1.2.3::INSTR");

  Request wrongAlias;
  wrongAlias.Bool(TagIsDevice, true).ULong(TagInterfaceKind, 6).Text(TagIpAddress, "10.1.2.3")
      .ULong(TagAlias, 7);
  EXPECT_EQ(Validate(wrongAlias), VQ_E_INVALID_ALIAS) << "an alias of another type is no alias";

  Request rename;
  rename.Long(TagInterfaceKind, 6).Text(TagHostName, "10.1.2.5").ULong(TagTcpipPort, 0);
  int32_t out = -1;
  EXPECT_EQ(driver_->ModifyItem(L"TCPIP0::10.1.2.3::INSTR", rename.bag(), &out), S_OK);
  EXPECT_EQ(File().at("TCPIP-RSRCS").at("Name3"), "TCPIP0::10.1.2.5::INSTR");
}

TEST_F(ItemCreationTest, SerialPortsOverEthernet) {
  Request used;
  // Port 7 is free here, so the refusal comes from the server name alone: ASRL3 already uses
  // devsrv.lab, and a server name may belong to one serial entry only.
  Serial(used, "ASRL7::INSTR", "devsrv.lab");
  EXPECT_EQ(Validate(used), VQ_E_ALREADY_IN_USE) << "the server serves ASRL3 already";
  EXPECT_EQ(Create(used), VQ_E_ALREADY_IN_USE);

  // These cases are only validated, so ASRL7 can be accepted twice without the first success
  // blocking the second. The last case is the counterpart of the one above: the server is free but
  // port 3 is taken.
  const struct {
    const char* name;
    const char* server;
    HRESULT expected;
  } cases[] = {
      {"ASRL7", "portsrv.lab", S_OK},
      {"ASRL7::INSTR", "10.0.0.40", S_OK},
      {"ASRL7::INTFC", "portsrv.lab", VQ_E_INVALID_VALUE},
      {"asrl7::INSTR", "portsrv.lab", VQ_E_INVALID_VALUE},
      {"ASRL7::INSTR", "abc", VQ_E_INVALID_VALUE},
      {"ASRL7::INSTR", "port srv", VQ_E_INVALID_VALUE},
      {"ASRL3::INSTR", "portsrv.lab", VQ_E_ALREADY_IN_USE},
  };
  for (const auto& c : cases) {
    Request request;
    Serial(request, c.name, c.server);
    EXPECT_EQ(Validate(request), c.expected) << c.name << " on " << c.server;
  }

  Request request;
  Serial(request, "ASRL7::INSTR", "portsrv.lab");
  request.Text(TagAlias, "line7");
  TagValues values;
  ASSERT_EQ(Create(request, &values), S_OK);
  // TagPresent is 0 and the creation still succeeds, since a serial port is not opened before it
  // is configured. The serial settings come from the driver's defaults, as the request carries
  // none.
  ExpectTags(values,
             {{TagInterfaceKind, ULong(5)}, {TagPortName, Text("portsrv.lab")},
              {TagBaudRate, ULong(9600)}, {TagDataBits, ULong(8)}, {TagParity, ULong(0)},
              {TagStopBits, ULong(10)}, {TagFlowControl, ULong(0)}, {TagStatic, Bool(true)},
              {TagDeletable, Bool(true)}, {TagPresent, Long(0)}, {TagAlias, Text("line7")}},
             "ASRL7");
  const IniSections file = File();
  const auto& serial = file.at("ASRL-RSRC-ALIAS");
  EXPECT_EQ(serial.at("NumOfResources"), "2");
  EXPECT_EQ(serial.at("Name1"), "ASRL7::INSTR");
  EXPECT_EQ(serial.at("SystemName1"), "portsrv.lab");
  EXPECT_EQ(serial.at("Static1"), "1");
  EXPECT_EQ(serial.at("BaudRate1"), "9600");
  EXPECT_EQ(serial.at("StopBits1"), "10");
  EXPECT_EQ(file.at("ALIASES").at("Alias2"), "'line7','ASRL7::INSTR'");

  Request again;
  Serial(again, "ASRL8::INSTR", "portsrv.lab");
  EXPECT_EQ(Validate(again), VQ_E_ALREADY_IN_USE) << "the new port's server is used now";
}

// Ports on device servers, spelt as other programs may write them into the file, and a
// local port that has only an alias.
const char kSerialPortsConfig[] =
    "[ASRL-RSRC-ALIAS]\n"
    "NumOfResources=3\n"
    "Name0=\"ASRL3::INSTR\"\n"
    "Enabled0=1\n"
    "Static0=1\n"
    "SystemName0=\"devsrv.lab\"\n"
    "BaudRate0=9600\n"
    "DataBits0=8\n"
    "Parity0=0\n"
    "StopBits0=10\n"
    "FlowCtrl0=0\n"
    "Name1=\"asrl5::instr\"\n"
    "Enabled1=1\n"
    "Static1=1\n"
    "SystemName1=\"devsrv2.lab\"\n"
    "BaudRate1=9600\n"
    "DataBits1=8\n"
    "Parity1=0\n"
    "StopBits1=10\n"
    "FlowCtrl1=0\n"
    "Name2=\"ASRL06\"\n"
    "Enabled2=1\n"
    "Static2=1\n"
    "SystemName2=\"devsrv3.lab\"\n"
    "BaudRate2=9600\n"
    "DataBits2=8\n"
    "Parity2=0\n"
    "StopBits2=10\n"
    "FlowCtrl2=0\n"
    "\n"
    "[ALIASES]\n"
    "NumAliases=1\n"
    "Alias0=\"'console','ASRL7::INSTR'\"\n";

TEST(SerialPortNumberTest, APortIsConfiguredOnceHoweverItsNameIsSpelt) {
  SimulatedSystem system;
  // Nothing is simulated, so the results below depend on the configuration alone.
  system.Describe("resources:\n");
  system.Configure(kSerialPortsConfig);
  RecordingSink sink;
  auto driver = MakeDriver(&sink);
  // Three serial entries and one alias-only entry for ASRL7, which takes a place in the table
  // without configuring a port.
  ASSERT_EQ(ReadTableFromFile(system.configPath()).size(), 4u);

  // No entry uses portsrv.lab, so a clash here can only come from the port number. Numbers are
  // compared, not text: "ASRL003" reads as 3 and clashes, while 30 and 13 contain the digit 3 and
  // are still free.
  const struct {
    const char* name;
    HRESULT expected;
  } cases[] = {
      {"ASRL3", VQ_E_ALREADY_IN_USE},
      {"ASRL3::INSTR", VQ_E_ALREADY_IN_USE},
      {"ASRL03::INSTR", VQ_E_ALREADY_IN_USE},
      {"ASRL003", VQ_E_ALREADY_IN_USE},
      {"ASRL5::INSTR", VQ_E_ALREADY_IN_USE},  // the file spells it in lower case
      {"ASRL5", VQ_E_ALREADY_IN_USE},
      {"ASRL6::INSTR", VQ_E_ALREADY_IN_USE},  // the file spells it with a leading zero
      {"asrl3", VQ_E_INVALID_VALUE},           // a request is read as the grammar spells it
      {"ASRL30::INSTR", S_OK},
      {"ASRL13", S_OK},
      {"ASRL7", S_OK},  // an alias alone configures no port
  };
  for (const auto& c : cases) {
    Request request;
    request.Bool(TagIsDevice, true).ULong(TagInterfaceKind, 5).Text(TagResourceName, c.name)
        .Text(TagPortName, "portsrv.lab");
    IvqSysEnumPropertyTag* tags = nullptr;
    EXPECT_EQ(driver->ValidateNewItem(request.bag(), &tags, nullptr), c.expected) << c.name;
    if (tags != nullptr) tags->Release();
    // Accepted names are not created inside the loop. An added entry would occupy portsrv.lab, and
    // the server check would then refuse the cases that follow.
    if (c.expected == S_OK) continue;
    // Creating repeats the check under the exclusive lock.
    const std::string before = system.ConfigText();
    IvqSysPropertyBag4* item = nullptr;
    EXPECT_EQ(driver->CreateItem(request.bag(), &item), c.expected) << c.name;
    EXPECT_EQ(item, nullptr);
    if (item != nullptr) item->Release();
    EXPECT_EQ(system.ConfigText(), before) << c.name;
  }

  Request request;
  request.Bool(TagIsDevice, true).ULong(TagInterfaceKind, 5).Text(TagResourceName, "ASRL13")
      .Text(TagPortName, "portsrv.lab");
  IvqSysPropertyBag4* item = nullptr;
  ASSERT_EQ(driver->CreateItem(request.bag(), &item), S_OK);
  item->Release();
  EXPECT_EQ(ReadTableFromFile(system.configPath()).size(), 5u);
}

TEST_F(ItemCreationTest, DeletingChecksAndMovesTheLastEntryIntoTheGap) {
  const std::string before = system_.ConfigText();
  // Mode -1 asks whether the entry may be deleted: the driver returns after the lookup and the
  // static rule, before it copies the table. Mode 0 goes through the same checks and then deletes,
  // so both modes give the same refusals.
  EXPECT_EQ(driver_->DeleteItem(L"TCPIP0::10.0.0.1::INSTR", -1), S_OK)
      << "TCPIP, though not entered by hand";
  EXPECT_EQ(driver_->DeleteItem(L"first", -1), VQ_E_NOT_DELETABLE)
      << "by its alias the name is no TCPIP name, and the entry is not static";
  EXPECT_EQ(driver_->DeleteItem(L"GPIB0::4::INSTR", -1), VQ_E_NOT_DELETABLE);
  EXPECT_EQ(driver_->DeleteItem(L"meter", 0), VQ_E_NOT_DELETABLE);
  EXPECT_EQ(driver_->DeleteItem(L"TCPIP0::10.0.0.9::INSTR", -1), VQ_E_RESOURCE_NOT_ACCESSIBLE);
  EXPECT_EQ(driver_->DeleteItem(L"TCPIP0::10.0.0.9::INSTR", 0), VQ_E_RESOURCE_NOT_ACCESSIBLE);
  EXPECT_EQ(system_.ConfigText(), before) << "checks change nothing";

  // The lower-case spelling must pass twice: the lookup has to find the entry, and the name has to
  // classify as TCPIP, because this entry is not static.
  EXPECT_EQ(driver_->DeleteItem(L"tcpip0::10.0.0.1::instr", 0), S_OK);
  IniSections file = File();
  EXPECT_EQ(file.at("TCPIP-RSRCS").at("NumOfResources"), "2");
  EXPECT_EQ(file.at("TCPIP-RSRCS").at("Name0"), "TCPIP0::10.0.0.3::5025::SOCKET")
      << "the former third entry takes the first place";
  EXPECT_EQ(file.at("TCPIP-RSRCS").at("Name1"), "TCPIP0::10.0.0.2::INSTR");
  EXPECT_EQ(file.at("TCPIP-RSRCS").count("Name2"), 0u);
  EXPECT_EQ(file.at("ALIASES").at("NumAliases"), "1") << "the alias went with its entry";
  EXPECT_EQ(driver_->GetItemAlias(L"first"), L"");

  EXPECT_EQ(driver_->DeleteItem(L"ASRL3::INSTR", 0), S_OK) << "entered by hand";
  file = File();
  EXPECT_EQ(file.count("ASRL-RSRC-ALIAS") == 0 ||
                file.at("ASRL-RSRC-ALIAS").at("NumOfResources") == "0",
            true);
  // Five entries less the TCPIP one and the serial one.
  EXPECT_EQ(ReadTableFromFile(system_.configPath()).size(), 3u);
}

TEST_F(ItemCreationTest, PrepareImportItemOnlyClearsItsResult) {
  Request request;
  // Starts at a value other than zero, so a call that left the result untouched would be noticed.
  int32_t result = 7;
  EXPECT_EQ(driver_->PrepareImportItem(request.bag(), &result), S_OK);
  EXPECT_EQ(result, 0);
}

// Every change goes through one commit: when the file cannot be written, memory is read
// back from the file, so nothing of the refused change remains.
TEST_F(ItemCreationTest, RefusedSavesLeaveMemoryAsTheFileIs) {
  const std::string before = system_.ConfigText();
  zu::dsc::os::SystemCalls calls = zu::dsc::os::RealSystemCalls();
  // Saving ends in a rename, so failing that step refuses the whole save and leaves the old file
  // in place. EACCES is what the driver reports as E_ACCESSDENIED.
  calls.rename = [](const char*, const char*) {
    errno = EACCES;
    return -1;
  };
  // Notices are switched on before the refused changes; without this the empty list checked below
  // would prove nothing.
  driver_->EnableChangeNotification();
  {
    zu::dsc::os::ScopedSystemCalls refuse(calls);
    // Refused by the static rule before a save is tried, so its code differs from the ones that
    // follow.
    EXPECT_EQ(driver_->DeleteItem(L"first", -1), VQ_E_NOT_DELETABLE);
    EXPECT_EQ(driver_->DeleteItem(L"TCPIP0::10.0.0.1::INSTR", 0), E_ACCESSDENIED);
    Request create;
    Tcpip(create, "10.1.2.3");
    create.Text(TagAlias, "fresh");
    EXPECT_EQ(Create(create), E_ACCESSDENIED);
    Request modify;
    modify.ULong(TagInterfaceKind, 6).Text(TagHostName, "10.0.0.8");
    int32_t out = 0;
    EXPECT_EQ(driver_->ModifyItem(L"TCPIP0::10.0.0.2::INSTR", modify.bag(), &out),
              E_ACCESSDENIED);
    int32_t takenOver = 0;
    CzuBStr other;
    EXPECT_EQ(driver_->SetItemAlias(L"TCPIP0::10.0.0.2::INSTR", L"meter", 1, &takenOver, &other),
              E_ACCESSDENIED);
  }
  EXPECT_EQ(system_.ConfigText(), before);
  EXPECT_EQ(driver_->GetItemAlias(L"TCPIP0::10.0.0.1::INSTR"), L"first");
  EXPECT_EQ(driver_->GetItemAlias(L"fresh"), L"");
  EXPECT_EQ(driver_->GetItemAlias(L"GPIB0::4::INSTR"), L"meter");
  EXPECT_EQ(driver_->GetItemAlias(L"TCPIP0::10.0.0.2::INSTR"), L"");
  EXPECT_TRUE(sink_.notices().empty()) << "no notice for a change that did not happen";
  Request again;
  Tcpip(again, "10.1.2.3");
  again.Text(TagAlias, "fresh");
  EXPECT_EQ(Validate(again), S_OK) << "neither the alias nor the name is taken";
}

TEST_F(ItemCreationTest, AliasTextsThatBreakTheRuleAreRefused) {
  const std::string before = system_.ConfigText();
  // Each text breaks the alias rule by one kind of character: blanks, quotes, separators of the
  // file format, a line break, a backslash and, last, letters outside ASCII.
  for (const char* alias : {"a b", "a'b", "a\"b", "a:b", "a\nb", "a]b", "a=b", "a;b", "a\\b",
                            "\xC3\xA9t\xC3\xA9"}) {
    int32_t takenOver = 0;
    CzuBStr other;
    EXPECT_EQ(driver_->SetItemAlias(L"TCPIP0::10.0.0.2::INSTR", zu::dsc::Widen(alias).c_str(), 0,
                                    &takenOver, &other),
              VQ_E_INVALID_ALIAS)
        << alias;
  }
  // The limit is 80 characters: 81 is refused here, and 80 is accepted below.
  const std::string eightyOne(81, 'a');
  int32_t takenOver = 0;
  CzuBStr other;
  EXPECT_EQ(driver_->SetItemAlias(L"TCPIP0::10.0.0.2::INSTR", zu::dsc::Widen(eightyOne).c_str(), 0,
                                  &takenOver, &other),
            VQ_E_INVALID_ALIAS);
  EXPECT_EQ(system_.ConfigText(), before);
  const std::string eighty(80, 'a');
  EXPECT_EQ(driver_->SetItemAlias(L"TCPIP0::10.0.0.2::INSTR", zu::dsc::Widen(eighty).c_str(), 0,
                                  &takenOver, &other),
            S_OK);
  EXPECT_EQ(zu::dsc::Narrow(driver_->GetItemAlias(L"TCPIP0::10.0.0.2::INSTR")), eighty);
  // Taking "a...a" (80 characters) over leaves no room for a suffix: the holder loses it.
  EXPECT_EQ(driver_->SetItemAlias(L"GPIB0::4::INSTR", zu::dsc::Widen(eighty).c_str(), 1,
                                  &takenOver, &other),
            S_OK);
  EXPECT_EQ(takenOver, 1);
  EXPECT_EQ(driver_->GetItemAlias(L"TCPIP0::10.0.0.2::INSTR"), L"");
  EXPECT_EQ(zu::dsc::Narrow(driver_->GetItemAlias(L"GPIB0::4::INSTR")), eighty);
}

// ---------------------------------------------------------------------------------------
// Texts from a request that would reach the file.

// Every section and key of the file, without values.
std::set<std::string> Keys(const IniSections& file) {
  std::set<std::string> keys;
  for (const auto& section : file) {
    keys.insert("[" + section.first + "]");
    for (const auto& key : section.second) keys.insert(section.first + "/" + key.first);
  }
  return keys;
}

TEST_F(ItemCreationTest, BadTextsAreRefusedOrWrittenSoThatTheyReadBackUnchanged) {
  // The fixed parts of the name take 15 characters, so these hosts have 240 and 241. Only the
  // rename on path 3 builds exactly that form, giving names of 255 and 256 characters. The socket
  // and device-name paths add more text, so even the shorter host is too long there: "TCPIP0::",
  // 240 characters and "::4000::SOCKET" make 262.
  const std::string long255(255 - std::strlen("TCPIP0::::INSTR"), 'h');
  const std::string long256(256 - std::strlen("TCPIP0::::INSTR"), 'h');
  const std::string hostile[] = {
      "h\nNumOfResources=9", "h]\n[EVIL]", "h]x", "h=1", "h;x", "h\"x", "h\\x", "h\\", "h'x",
      "h\r", long255,         long256,
  };
  int written = 0;
  // Through every path that takes a host, a device name or an alias from a request.
  for (const std::string& text : hostile) {
    for (int path = 0; path < 4; ++path) {
      const std::set<std::string> keysBefore = Keys(File());
      const size_t entriesBefore = ReadTableFromFile(system_.configPath()).size();
      std::string expectedName;
      HRESULT result = E_FAIL;
      Request request;
      switch (path) {
        case 0:  // host of a socket
          Tcpip(request, text);
          request.ULong(TagTcpipPort, 4000);
          expectedName = "TCPIP0::" + text + "::4000::SOCKET";
          // Creating opens the new item to describe it. OpenOnlyLocal refuses these hosts, which
          // does not undo the creation, so the result shows only whether the text was accepted.
          result = Create(request);
          break;
        case 1:  // device name of an instrument
          Tcpip(request, "10.0.0.50");
          request.Text(TagTcpipDeviceName, text);
          expectedName = "TCPIP0::10.0.0.50::" + text + "::INSTR";
          result = Create(request);
          break;
        case 2: {  // alias of a new item
          Tcpip(request, "10.0.0.51");
          request.ULong(TagTcpipPort, 4001).Text(TagAlias, text);
          result = Create(request);
          break;
        }
        case 3: {  // a configured resource renamed
          request.ULong(TagInterfaceKind, 6).Text(TagHostName, text);
          int32_t out = 0;
          expectedName = "TCPIP0::" + text + "::INSTR";
          result = driver_->ModifyItem(L"TCPIP0::10.0.0.2::INSTR", request.bag(), &out);
          break;
        }
      }
      const std::string what = "path " + std::to_string(path) + " with \"" + text + "\"";
      if (SUCCEEDED(result)) ++written;
      std::set<std::string> keysAfter = Keys(File());
      const std::vector<VisaConfigRsrcEntry> entries = ReadTableFromFile(system_.configPath());
      if (FAILED(result)) {
        // A refusal must come from the text checks. Another code, such as one for a name in use or
        // a failed save, would mean that the text got past them.
        EXPECT_TRUE(result == VQ_E_INVALID_VALUE || result == VQ_E_INVALID_ALIAS) << what;
        EXPECT_EQ(keysAfter, keysBefore) << what;
        EXPECT_EQ(entries.size(), entriesBefore) << what;
        continue;
      }
      // Written: the file holds exactly the new entry's keys, and the name reads back.
      ASSERT_NE(path, 2) << what << ": such an alias must be refused";
      bool found = false;
      // Compares with the name parsed back from the file, so a character that was cut off or
      // changed by quoting would make the search fail.
      for (const VisaConfigRsrcEntry& e : entries) found = found || expectedName == e.name;
      EXPECT_TRUE(found) << what << " does not read back";
      for (const std::string& key : keysAfter) {
        // New keys may appear only in the two sections that a TCPIP entry and its alias use. A
        // section header smuggled in through a text would be unknown here, and an altered record
        // count is caught by the entry count below.
        const bool known = keysBefore.count(key) != 0 || key.rfind("TCPIP-RSRCS/", 0) == 0 ||
                           key.rfind("ALIASES/", 0) == 0;
        EXPECT_TRUE(known) << what << " added " << key;
      }
      // A rename replaces an entry, so the count stays; the creating paths add one.
      EXPECT_EQ(entries.size(), entriesBefore + (path == 3 ? 0 : 1)) << what;
      // Put the file back for the next text.
      system_.Configure(kConfig);
    }
  }
  // "]", "=", ";" and backslashes are no reason to refuse a host or a device name (three paths
  // each), and a host that makes a name of exactly 255 characters is written too.
  EXPECT_EQ(written, 16);
}

}  // namespace
}  // namespace zu::driver
