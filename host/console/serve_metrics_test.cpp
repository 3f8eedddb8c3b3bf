// GET /metrics of `visasys serve` as a process on a demo copy: the items' presence with label
// values that need the format's escapes, the console's edits and saves counted, promtool's
// check, and the console's guards in front of it as in front of the API.
#include <signal.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "foundation/testing/ChildProcess.h"
#include "foundation/testing/FileContents.h"
#include "host/testing/DemoSystem.h"
#include "host/testing/HttpClient.h"

namespace visasys::testing {
namespace {

using ::testing::HasSubstr;
using zu::testing::ChildProcess;

const std::string kProgram = VISASYS_PROGRAM;
const std::string kDemo = VISASYS_DEMO_DIR;
constexpr const char* kPromtool = "/usr/bin/promtool";
constexpr const char* kJson = "application/json";

// The demo with the DMM's model holding a quote, a backslash and a line feed.
void GiveTheDmmAnAwkwardModel(DemoSystem& demo) {
  // The text searched for must be in the demo's cache: if it were missing, find() would give npos
  // and replace() would throw, so the assertion ends the helper first.
  std::string cache = zu::testing::ReadFile(demo.CacheFile());
  const std::string from = "Model=\"QX-34465A\"";
  ASSERT_NE(cache.find(from), std::string::npos);
  // The cache is XML, so the quotes and the line feed go in as references. Parsed, the model is
  // QX-"34465A"\x, a line feed and y, which covers the three characters a label value has to
  // escape.
  cache.replace(cache.find(from), from.size(), "Model=\"QX-&quot;34465A&quot;\\x&#10;y\"");
  std::ofstream(demo.CacheFile(), std::ios::trunc) << cache;
}

// Gives each test its own demo copy and console process. A test may change the copy first, then
// calls Serve(), and only then Metrics() or Client(), because port_ stays 0 until Serve() has read
// it.
class ServeMetricsTest : public ::testing::Test {
 protected:
  // Starts the console on a free port, with `extra` options.
  void Serve(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args{"serve", "--listen", "127.0.0.1:0"};
    args.insert(args.end(), extra.begin(), extra.end());
    zu::testing::ServingOptions serving;
    serving.endWithTheTest = true;
    serving.stopSignal = SIGTERM;
    console_ = std::make_unique<ChildProcess>(kProgram, args, demo_.environment(), zu::testing::ChildOptions{}, serving);
    const std::string line = console_->ReadLineWhere(1, [](const std::string& l) { return l.rfind("visasys: console at ", 0) == 0; });
    ASSERT_FALSE(line.empty()) << console_->Unread(2);
    port_ = std::stoi(line.substr(line.rfind(':') + 1));
  }

  std::string Metrics() {
    const HttpResult got = Client().Get("/metrics");
    EXPECT_TRUE(got) << got.error();
    if (!got) return {};
    EXPECT_EQ(got->status, 200) << got->body;
    EXPECT_EQ(got->Header("Content-Type"), "text/plain; version=0.0.4; charset=utf-8");
    return got->body;
  }

  HttpClient Client() const { return HttpClient("127.0.0.1", port_); }

  // Members are destroyed in reverse order, so the process object goes before the demo copy it
  // runs on.
  DemoSystem demo_{kDemo};
  std::unique_ptr<ChildProcess> console_;
  int port_ = 0;
};

TEST_F(ServeMetricsTest, TheRackItsEditsAndSavesAreCountedWithLabelValuesEscaped) {
  GiveTheDmmAnAwkwardModel(demo_);
  Serve();
  const std::string before = Metrics();
  EXPECT_THAT(before, HasSubstr("visasys_item_present{name=\"GPIB0::5::INSTR\",alias=\"dmm\",kind=\"GPIB\","
                                "manufacturer=\"Quendrix\",model=\"QX-\\\"34465A\\\"\\\\x\\ny\"} 1\n"));
  EXPECT_THAT(before, HasSubstr("visasys_item_present{name=\"TCPIP0::192.168.10.31::5025::SOCKET\",alias=\"\","
                                "kind=\"TCPIP\",manufacturer=\"\",model=\"\"} 0\n"));
  EXPECT_THAT(before, HasSubstr("visasys_items{kind=\"GPIB\"} 5\n"));
  EXPECT_THAT(before, HasSubstr("visasys_config_save_duration_seconds_count 0\n"));

  HttpClient client = Client();
  ASSERT_EQ(client.Put("/api/items/GPIB1::3::INSTR/alias", R"({"alias":"counter"})", kJson)->status, 200);
  // Only the first edit is accepted and saved; this one is refused with 409. The counters below
  // must tell them apart: one save, one refused edit, no failed save.
  ASSERT_EQ(client.Put("/api/items/GPIB1::3::INSTR/alias", R"({"alias":"bench"})", kJson)->status, 409);
  const std::string after = Metrics();
  EXPECT_THAT(after, HasSubstr("visasys_config_save_duration_seconds_count 1\n"));
  // Histogram buckets are cumulative, so the +Inf bucket has to equal the count.
  EXPECT_THAT(after, HasSubstr("visasys_config_save_duration_seconds_bucket{le=\"+Inf\"} 1\n"));
  EXPECT_THAT(after, HasSubstr("visasys_edits_refused_total 1\n"));
  EXPECT_THAT(after, HasSubstr("visasys_config_save_failures_total 0\n"));
  EXPECT_THAT(after, HasSubstr("alias=\"counter\""));
  EXPECT_THAT(after, HasSubstr("visasys_edits_total{action=\"alias\"} 1\n"));
  const std::string counted = after;

  // The skip ends the test at this point, so it has to stay below the expectations that need no
  // promtool.
  if (access(kPromtool, X_OK) != 0) GTEST_SKIP() << "no promtool (Debian's prometheus) to check the format with";
  const std::string file = demo_.File("metrics.txt");
  std::ofstream(file) << counted;
  zu::testing::ChildOptions native;
  native.native = true;
  // promtool reads the metrics from its standard input, hence the shell for the redirection.
  const zu::testing::RunResult check = zu::testing::Run("/bin/sh", {"-c", std::string(kPromtool) + " check metrics < " + file}, {}, native);
  EXPECT_EQ(check.status, 0) << check.out << check.err;
  // Any output fails the test, so a remark from promtool's linter counts as well.
  EXPECT_EQ(check.out + check.err, "");
}

TEST_F(ServeMetricsTest, TheConsolesGuardsStandInFrontOfIt) {
  Serve({"--token", "metrics-token"});
  struct Case {
    std::string what;
    HttpHeaderList headers;
    int status;
  };
  const std::string host = "127.0.0.1:" + std::to_string(port_);
  // The two 403 cases carry the right token and differ from the accepted one in a single header,
  // so the refusal can only come from that header. The Host given here replaces the client's own.
  const std::vector<Case> cases = {
      {"no token", {}, 401},
      {"a wrong token", {{"Authorization", "Bearer other"}}, 401},
      {"another host", {{"Authorization", "Bearer metrics-token"}, {"Host", "metrics.example:" + std::to_string(port_)}}, 403},
      {"another site", {{"Authorization", "Bearer metrics-token"}, {"Origin", "http://evil.example"}}, 403},
      {"the token", {{"Authorization", "Bearer metrics-token"}}, 200},
  };
  for (const Case& c : cases) {
    const HttpResult got = Client().Get("/metrics", c.headers);
    ASSERT_TRUE(got) << c.what << ": " << got.error();
    EXPECT_EQ(got->status, c.status) << c.what << ": " << got->body;
  }
}

}  // namespace
}  // namespace visasys::testing
