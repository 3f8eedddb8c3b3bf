// visasys publish and fleet as processes around a real mosquitto broker of the test's own on
// loopback: twenty racks, each a publisher on its own demo copy, read back whole; an edit on
// one rack reaching a running fleet --watch; a killed publisher's last will; the broker
// restarted with its persistence, and every rack whole again; a refused login; a resource
// name that holds the topic's own characters.
#include <signal.h>

#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "foundation/testing/ChildProcess.h"
#include "foundation/testing/Emulation.h"
#include "foundation/testing/TempDir.h"
#include "host/testing/DemoSystem.h"
#include "host/testing/MosquittoBroker.h"

namespace visasys::testing {
namespace {

using Clock = std::chrono::steady_clock;
using ::testing::HasSubstr;
using nlohmann::json;
using zu::testing::ChildProcess, zu::testing::RunResult;

const std::string kProgram = VISASYS_PROGRAM;
const std::string kDemo = VISASYS_DEMO_DIR;
constexpr size_t kRacks = 20;
constexpr size_t kDemoItems = 19;  // the demo copy's items (no fgen beside it)

// The sanitizers slow every process down several times; the bounds follow.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kSlowdown = 5;
#else
constexpr int kSlowdown = 1;
#endif

#define SKIP_WITHOUT_MOSQUITTO()                                                    \
  do {                                                                              \
    if (!MosquittoInstalled()) GTEST_SKIP() << "no mosquitto broker (Debian's mosquitto) here"; \
  } while (0)

std::string RackName(size_t i) { return (i < 10 ? "rack0" : "rack") + std::to_string(i); }

std::unique_ptr<ChildProcess> StartVisasys(const std::vector<std::string>& args, const zu::testing::Environment& env) {
  zu::testing::ServingOptions serving;
  serving.endWithTheTest = true;
  serving.stopSignal = SIGTERM;
  return std::make_unique<ChildProcess>(kProgram, args, env, zu::testing::ChildOptions{}, serving);
}

bool Holds(const std::string& line, const std::string& part) { return line.find(part) != std::string::npos; }

// The items `fleet --json` read, by rack; the racks it saw online.
struct FleetRead {
  std::map<std::string, size_t> items;
  std::set<std::string> online;
};

FleetRead ReadFleet(const std::string& url) {
  const RunResult run = zu::testing::Run(kProgram, {"--json", "fleet", "--broker", url});
  EXPECT_EQ(run.status, 0) << run.err;
  FleetRead read;
  const json document = json::parse(run.out, nullptr, false);
  if (document.is_discarded()) return read;
  for (const json& item : document["items"]) ++read.items[item["rack"].get<std::string>()];
  for (const json& rack : document["racks"]) {
    if (rack["state"] == "online") read.online.insert(rack["rack"].get<std::string>());
  }
  return read;
}

class VisasysFleetTest : public ::testing::Test {
 protected:
  // Starts a publisher per rack and waits for each to say its whole rack reached the broker.
  void StartRacks(const std::string& url) {
    for (size_t i = 0; i < kRacks; ++i) {
      racks_.push_back(std::make_unique<DemoSystem>(kDemo));
      publishers_.push_back(
          StartVisasys({"publish", "--broker", url, "--rack", RackName(i)}, racks_.back()->environment()));
    }
    WaitForConnection(1);
  }

  // Every live publisher's line for its connection `generation`.
  void WaitForConnection(int generation) {
    const std::string wanted = "(connection " + std::to_string(generation) + ")";
    for (size_t i = 0; i < publishers_.size(); ++i) {
      if (!publishers_[i]) continue;
      const std::string line = publishers_[i]->ReadLineWhere(
          1, [&](const std::string& l) { return Holds(l, wanted); }, std::chrono::seconds(10 * kSlowdown));
      ASSERT_THAT(line, HasSubstr("published rack " + RackName(i) + ": " + std::to_string(kDemoItems) + " items"))
          << publishers_[i]->Unread(2);
    }
  }

  void ExpectEveryRackWhole(const FleetRead& read, size_t offline, size_t rack2Items = kDemoItems) {
    EXPECT_EQ(read.items.size(), kRacks);
    for (size_t i = 0; i < kRacks; ++i) {
      const size_t items = read.items.count(RackName(i)) ? read.items.at(RackName(i)) : 0;
      EXPECT_EQ(items, i == 2 ? rack2Items : kDemoItems) << RackName(i);
    }
    EXPECT_EQ(read.online.size(), kRacks - offline);
  }

  std::vector<std::unique_ptr<DemoSystem>> racks_;
  std::vector<std::unique_ptr<ChildProcess>> publishers_;
};

TEST_F(VisasysFleetTest, TwentyRacksAreReadWholeFollowedLiveAndWholeAgainAfterTheBrokerRestarts) {
  SKIP_WITHOUT_MOSQUITTO();
  ZU_SKIP_UNDER_EMULATION("twenty emulated publishers at once take minutes on the build machine");
  MosquittoBroker broker;
  const Clock::time_point start = Clock::now();
  StartRacks(broker.Url());
  ExpectEveryRackWhole(ReadFleet(broker.Url()), 0);
  const double whole = std::chrono::duration<double>(Clock::now() - start).count();
  RecordProperty("seconds_to_every_rack_whole", std::to_string(whole));
  EXPECT_LT(whole, 5.0 * kSlowdown);

  std::unique_ptr<ChildProcess> watch = StartVisasys({"fleet", "--broker", broker.Url(), "--watch"}, {});
  ASSERT_THAT(watch->ReadLineWhere(1, [](const std::string& l) { return Holds(l, " racks ("); }),
              HasSubstr(std::to_string(kRacks * kDemoItems) + " items on 20 racks (0 offline)"));

  // An alias edited on one rack comes to the watch as that rack's event.
  const Clock::time_point edited = Clock::now();
  ASSERT_EQ(racks_[5]->Run(kProgram, {"alias", "GPIB1::3::INSTR", "fleet-counter"}).status, 0);
  const std::string event = watch->ReadLineWhere(
      1, [](const std::string& l) { return Holds(l, "fleet-counter"); }, std::chrono::seconds(kSlowdown));
  EXPECT_THAT(event, HasSubstr("  rack05  changed  GPIB1::3::INSTR  visaconf.ini: alias fleet-counter"));
  RecordProperty("seconds_edit_to_watch", std::to_string(std::chrono::duration<double>(Clock::now() - edited).count()));

  // A publisher that cannot say goodbye is marked offline by its last will.
  publishers_[7]->Signal(SIGKILL);
  EXPECT_THAT(watch->ReadLineWhere(1, [](const std::string& l) { return Holds(l, "rack07"); },
                                   std::chrono::seconds(5 * kSlowdown)),
              HasSubstr("rack07  offline"));
  publishers_[7]->Finish();
  publishers_[7].reset();

  // A resource added on one rack is retained with the rest...
  const std::string added = "TCPIP0::127.0.0.1::5031::SOCKET";
  ASSERT_EQ(racks_[2]->Run(kProgram, {"add", "tcpip", "127.0.0.1", "--port", "5031"}).status, 0);
  EXPECT_THAT(watch->ReadLineWhere(1, [&](const std::string& l) { return Holds(l, added); }, std::chrono::seconds(5 * kSlowdown)),
              HasSubstr("rack02  added  " + added));
  ExpectEveryRackWhole(ReadFleet(broker.Url()), 1, kDemoItems + 1);

  // The broker goes and comes back with what it persisted; every publisher sends its whole
  // rack again on its new connection, and clears what left while the broker was away.
  broker.Stop();
  ASSERT_EQ(racks_[2]->Run(kProgram, {"remove", added}).status, 0);
  const Clock::time_point restarted = Clock::now();
  broker.Start();
  WaitForConnection(2);
  const FleetRead again = ReadFleet(broker.Url());
  ExpectEveryRackWhole(again, 1);
  EXPECT_EQ(again.online.count("rack07"), 0u);
  const double back = std::chrono::duration<double>(Clock::now() - restarted).count();
  RecordProperty("seconds_to_whole_after_restart", std::to_string(back));
  EXPECT_LT(back, 10.0 * kSlowdown);

  // A clean stop tells the rack offline itself.
  publishers_[3]->Signal(SIGTERM);
  EXPECT_THAT(watch->ReadLineWhere(1, [](const std::string& l) { return Holds(l, "rack03"); },
                                   std::chrono::seconds(5 * kSlowdown)),
              HasSubstr("rack03  offline"));
  const RunResult stopped = publishers_[3]->Finish();
  EXPECT_EQ(stopped.status, 0);
  EXPECT_THAT(stopped.err, HasSubstr("visasys: stopped publishing (Terminated)"));
}

TEST_F(VisasysFleetTest, ALoginIsTakenOrRefusedWithTheBrokersReason) {
  SKIP_WITHOUT_MOSQUITTO();
  MosquittoBroker broker(BrokerSetup{{{"rack", "right-secret"}}});
  zu::testing::TempDir files;
  struct Case {
    std::string credentials;  // "" : none given
    int status;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"username=rack\npassword=right-secret\n", 0, ""},
      {"username=rack\npassword=wrong-secret\n", 1, "connecting to " + broker.Url() + ": the broker refused the login: Connection Refused: not authorised."},
      {"", 1, "the broker refused the login: Connection Refused: not authorised."},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    std::vector<std::string> args = {"fleet", "--broker", broker.Url()};
    if (!cases[i].credentials.empty()) {
      const std::string file = files.File("login" + std::to_string(i));
      std::ofstream(file) << cases[i].credentials;
      args.insert(args.end(), {"--credentials", file});
    }
    const RunResult run = zu::testing::Run(kProgram, args);
    EXPECT_EQ(run.status, cases[i].status) << i << ": " << run.err;
    if (!cases[i].message.empty()) {
      EXPECT_THAT(run.err, HasSubstr(cases[i].message)) << i;
    }
    if (cases[i].status == 0) {
      EXPECT_THAT(run.out, HasSubstr("0 items on 0 racks (0 offline)"));
    }
  }
}

TEST_F(VisasysFleetTest, ATlsBrokerIsReachedWithItsCaAndRefusedWithAnother) {
  SKIP_WITHOUT_MOSQUITTO();
  BrokerSetup setup;
  setup.tls = true;
  MosquittoBroker broker(setup);
  const RunResult trusted = zu::testing::Run(kProgram, {"fleet", "--broker", broker.Url(), "--ca-file", broker.CaFile()});
  EXPECT_EQ(trusted.status, 0) << trusted.err;
  EXPECT_THAT(trusted.out, HasSubstr("0 items on 0 racks (0 offline)"));
  const RunResult other = zu::testing::Run(kProgram, {"fleet", "--broker", broker.Url(), "--ca-file", broker.OtherCaFile()});
  EXPECT_EQ(other.status, 1);
  EXPECT_THAT(other.err, HasSubstr("connecting to " + broker.Url() + ": the TLS handshake failed"));
  const RunResult plain = zu::testing::Run(kProgram, {"fleet", "--broker", "mqtt://127.0.0.1:1", "--ca-file", broker.CaFile()});
  EXPECT_EQ(plain.status, 2);
  EXPECT_THAT(plain.err, HasSubstr("only an mqtts:// broker uses it"));
}

TEST_F(VisasysFleetTest, ARackNameThatCannotBeATopicLevelIsAUsageError) {
  DemoSystem rack(kDemo);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a/b", "no '/', '+' or '#'"}, {"bench+1", "no '/', '+' or '#'"}, {"#", "no '/', '+' or '#'"},
      {std::string(65, 'r'), "64 bytes long at most"}, {"tab\there", "no control character"}};
  for (const auto& [name, why] : cases) {
    // Refused before any connection: the broker named is never asked.
    const RunResult run = rack.Run(kProgram, {"publish", "--broker", "mqtt://127.0.0.1:9", "--rack", name});
    EXPECT_EQ(run.status, 2) << name << ": " << run.err;
    EXPECT_THAT(run.err, HasSubstr(why)) << name;
  }
}

TEST_F(VisasysFleetTest, AResourceNameWithTheTopicsOwnCharactersIsReadBackAsItIs) {
  SKIP_WITHOUT_MOSQUITTO();
  MosquittoBroker broker;
  // As a publisher escapes it: '/' %2F, '+' %2B, '#' %23, '%' %25.
  const std::string topic = "zu-visa/v1/hand/items/TCPIP0::a%2Fb%2Bc%23d%25::inst0::INSTR";
  const std::string payload = R"({"name":"TCPIP0::a/b+c#d%::inst0::INSTR","alias":"odd","kind":"TCPIP","present":true,)"
                              R"("manufacturer":"","model":"M+1","serialNumber":"S#2","properties":[]})";
  zu::testing::ChildOptions native;
  native.native = true;
  ASSERT_EQ(zu::testing::Run(kMosquittoPub, {"-h", "127.0.0.1", "-p", std::to_string(broker.port()), "-q", "1", "-r",
                                             "-t", topic, "-m", payload}, {}, native).status, 0);
  // And a topic no escape gives, which the reader leaves alone.
  ASSERT_EQ(zu::testing::Run(kMosquittoPub, {"-h", "127.0.0.1", "-p", std::to_string(broker.port()), "-q", "1", "-r",
                                             "-t", "zu-visa/v1/hand/items/bad%zz", "-m", payload}, {}, native).status, 0);
  const RunResult run = zu::testing::Run(kProgram, {"--json", "fleet", "--broker", broker.Url(), "--find", "s#2"});
  ASSERT_EQ(run.status, 0) << run.err;
  const json document = json::parse(run.out);
  ASSERT_EQ(document["items"].size(), 1u) << run.out;
  EXPECT_EQ(document["items"][0]["name"], "TCPIP0::a/b+c#d%::inst0::INSTR");
  EXPECT_EQ(document["items"][0]["alias"], "odd");
  EXPECT_EQ(document["racks"][0]["state"], "unknown");
}

}  // namespace
}  // namespace visasys::testing
