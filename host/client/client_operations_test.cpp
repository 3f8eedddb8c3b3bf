// The client library's operations in this process, on the plug-in and a private copy of the
// demo system: what the front ends get as data (the refused setting, an import's report from
// a document in memory), and the one TCP/IP builder's names and requests.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "foundation/testing/StandInSystem.h"
#include "foundation/testing/TempDir.h"
#include "host/client/Errors.h"
#include "host/client/ExportDocument.h"
#include "host/client/ImportDocument.h"
#include "host/client/ItemEdits.h"
#include "host/client/Plugin.h"
#include "host/client/PropertyTags.h"
#include "host/client/Requests.h"
#include "host/client/SerialSettings.h"
#include "host/client/TcpipTarget.h"
#include "host/client/Text.h"

namespace visasys {
namespace {

using json = nlohmann::ordered_json;
using ::testing::HasSubstr;

// ---- the TCP/IP builder ----

struct TargetCase {
  const char* from;  // the front end whose input this is
  TcpipTarget target;
  const char* name;
};

TEST(TcpipTargetTest, EveryFrontEndsInputMakesThePluginsNameAndRequest) {
  const TargetCase cases[] = {
      {"add --device", {"192.168.10.40", {}, "inst0"}, "TCPIP0::192.168.10.40::inst0::INSTR"},
      {"add --port", {"127.0.0.1", 5025u, {}}, "TCPIP0::127.0.0.1::5025::SOCKET"},
      {"add, host only", {"lab-dmm", {}, {}}, "TCPIP0::lab-dmm::INSTR"},
      {"discover, HiSLIP", {"10.0.0.7", {}, "hislip0"}, "TCPIP0::10.0.0.7::hislip0::INSTR"},
      {"discover, raw SCPI", {"10.0.0.8", 5025u, {}}, "TCPIP0::10.0.0.8::5025::SOCKET"},
      {"rack import, port", {"h", 70u, {}}, "TCPIP0::h::70::SOCKET"},
      {"rename, instrument without device", {"192.168.10.21", {}, ""}, "TCPIP0::192.168.10.21::INSTR"},
      {"rename, socket", {"127.0.0.1", 5030u, {}}, "TCPIP0::127.0.0.1::5030::SOCKET"},
  };
  for (const TargetCase& c : cases) {
    SCOPED_TRACE(c.from);
    EXPECT_EQ(TcpipName(c.target), c.name);
    // What the name says back is the target (an empty device name is none).
    const std::optional<TcpipTarget> parsed = ParseTcpipName(c.name);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->host, c.target.host);
    EXPECT_EQ(parsed->port, c.target.port);
    EXPECT_EQ(parsed->device.value_or(""), c.target.device.value_or(""));
    EXPECT_EQ(IsSocketName(c.name), c.target.port.has_value());

    ComPtr<HostBag> bag = NewRequest();
    PutTcpipTarget(bag.get(), c.target);
    uint32_t kind = 0, port = 0;
    ASSERT_EQ(bag->GetULong(tags::InterfaceKind, &kind), S_OK);
    EXPECT_EQ(kind, kinds::Tcpip);
    CzuBStr host;
    ASSERT_EQ(bag->GetString(tags::HostName, &host), S_OK);
    EXPECT_EQ(Narrow(host), c.target.host);
    EXPECT_EQ(bag->HasTag(tags::TcpipPort), c.target.port ? S_OK : S_FALSE);
    if (c.target.port) {
      ASSERT_EQ(bag->GetULong(tags::TcpipPort, &port), S_OK);
      EXPECT_EQ(port, *c.target.port);
    }
    EXPECT_EQ(bag->HasTag(tags::TcpipDeviceName), c.target.device ? S_OK : S_FALSE);
  }
  for (const char* other : {"TCPIP0::h::x::SOCKET", "TCPIP0::::INSTR", "TCPIP0::h::1::2::INSTR"}) {
    EXPECT_FALSE(ParseTcpipName(other)) << other;
  }
}

// ---- on the plug-in ----

class ClientOperationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"system.yaml", "visaconf.ini", "rsrcid.xml"}) {
      std::filesystem::copy_file(std::string(VISASYS_DEMO_DIR) + "/" + name, dir_.File(name));
    }
    std::filesystem::create_directory(dir_.File("passports.d"));
    system_ = std::make_unique<zu::testing::ScopedStandInSystem>(zu::testing::StandInFilesIn(dir_.path()));
    expert_ = Expert::Load(VISASYS_PLUGIN);
  }
  void TearDown() override {
    expert_.reset();
    system_.reset();
  }

  std::string Config() const { return zu::testing::ReadFile(dir_.File("visaconf.ini")); }

  zu::testing::TempDir dir_;
  std::unique_ptr<zu::testing::ScopedStandInSystem> system_;
  std::unique_ptr<Expert> expert_;
};

struct SerialRefusal {
  const char* what;
  SerialRequest request;
  const char* field;  // "" for a refusal about no one setting
};

TEST_F(ClientOperationsTest, ASerialRefusalNamesTheSettingThePortRefusedAsData) {
  // ASRL2::INSTR runs at 57600 baud, 8 data bits, even parity.
  SerialRequest rate, dataBits, rateAndGoodBits, badBitsAndGoodRate, badRateAndGoodParity, combination;
  rate.baud = 19200;
  dataBits.dataBits = 9;
  rateAndGoodBits.baud = 19200;
  rateAndGoodBits.dataBits = 7;
  badBitsAndGoodRate.dataBits = 9;
  badBitsAndGoodRate.baud = 9600;
  badRateAndGoodParity.baud = 19200;
  badRateAndGoodParity.parity = "none";
  combination.parity = "odd";
  const SerialRefusal cases[] = {
      {"a rate alone", rate, "baud"},
      {"data bits alone", dataBits, "dataBits"},
      {"a bad rate beside good data bits", rateAndGoodBits, "baud"},
      {"bad data bits beside a good rate", badBitsAndGoodRate, "dataBits"},
      {"a bad rate beside a good parity", badRateAndGoodParity, "baud"},
      {"a combination the port refuses", combination, ""},
  };
  const std::string before = Config();
  for (const SerialRefusal& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      ChangeSerialSettings(*expert_, "ASRL2::INSTR", c.request);
      ADD_FAILURE() << "taken";
    } catch (const HostError& error) {
      EXPECT_EQ(error.field(), c.field) << error.Line();
    }
  }
  EXPECT_EQ(Config(), before);
  // The port has what it had: a change it takes after the refusals starts from there.
  SerialRequest good;
  good.baud = 9600;
  const SerialResult taken = ChangeSerialSettings(*expert_, "psu", good);
  EXPECT_EQ(taken.resource, "ASRL1::INSTR");
  EXPECT_TRUE(taken.changed);
  EXPECT_EQ(taken.settings.baud, 9600u);
}

TEST_F(ClientOperationsTest, AnImportTakesItsDocumentFromMemoryAndReportsEachOutcome) {
  // The expert's own export, imported back as it is: every item imported, none skipped.
  const json exported = ExportDocument(*expert_);
  const ImportReport same = ImportDocument(*expert_, exported, "the uploaded file");
  EXPECT_FALSE(same.rack);
  EXPECT_EQ(same.imported, exported["items"].size());
  EXPECT_EQ(same.failed + same.skipped, 0u);
  EXPECT_FALSE(same.Failure());

  // A rack file from a string: a new alias, and serial settings for an item this rack lacks.
  const json rack = ParseImportText(R"({"format": "visasys rack", "version": 1, "items": [
      {"name": "ASRL2::INSTR", "alias": "bench-port"},
      {"name": "ASRL9::INSTR", "serial": {"baud": 9600, "dataBits": 8, "parity": "none",
                                          "stopBits": "1", "flow": "none"}}]})",
                                    "the uploaded file");
  const ImportReport report = ImportDocument(*expert_, rack, "the uploaded file");
  EXPECT_TRUE(report.rack);
  ASSERT_EQ(report.outcomes.size(), 2u);
  EXPECT_EQ(report.outcomes[0].part, "serial");
  ASSERT_TRUE(report.outcomes[0].error);
  EXPECT_EQ(report.outcomes[0].error->status(), kExitNoItem);
  EXPECT_EQ(report.outcomes[1].part, "alias");
  EXPECT_FALSE(report.outcomes[1].error);
  EXPECT_EQ(report.imported, 1u);
  EXPECT_EQ(report.failed, 1u);
  const std::optional<HostError> failure = report.Failure();
  ASSERT_TRUE(failure);
  EXPECT_TRUE(failure->alreadyInOutput());
  EXPECT_EQ(failure->Line(), "import of the uploaded file: 1 of 2 changes failed");
  EXPECT_THAT(Config(), HasSubstr("'bench-port','ASRL2::INSTR'"));

  // Text that is no document is refused under the name given.
  try {
    ParseImportText("{\"items\": [", "the uploaded file");
    ADD_FAILURE() << "parsed";
  } catch (const HostError& error) {
    EXPECT_EQ(error.status(), kExitFile);
    EXPECT_THAT(error.operation(), HasSubstr("the uploaded file is not valid JSON"));
  }
}

}  // namespace
}  // namespace visasys
