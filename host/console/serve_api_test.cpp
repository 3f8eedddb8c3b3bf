// `visasys serve` as a process on a private copy of the demo system, driven over loopback
// HTTP: every route with its answers and errors, what the edits leave in visaconf.ini, the
// guards against other sites, other names and missing tokens, and the event stream.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "foundation/testing/ChildProcess.h"
#include "foundation/testing/Emulation.h"
#include "foundation/testing/FileContents.h"
#include "foundation/testing/LoopbackListener.h"
#include "host/testing/DemoSystem.h"
#include "host/testing/HttpClient.h"
#include "host/testing/RawPeer.h"
#include "kit/UniqueFd.h"

namespace visasys::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using nlohmann::json;
using visasys::testing::RawAnswer;
using visasys::testing::RawPeer;
using visasys::testing::SplitAnswers;
using zu::testing::ChildProcess;
using zu::testing::RunResult;
using zu::testing::ReadFile;

const std::string kProgram = VISASYS_PROGRAM;
const std::string kDemo = VISASYS_DEMO_DIR;
constexpr auto kBound = std::chrono::seconds(60);

// A running console: started on a free port of `address`, stopped by SIGTERM.
class Console {
 public:
  Console(DemoSystem& demo, std::vector<std::string> extra = {}, const std::string& address = "127.0.0.1") {
    std::vector<std::string> args{"serve", "--listen", address + ":0"};
    args.insert(args.end(), extra.begin(), extra.end());
    child_ = std::make_unique<ChildProcess>(kProgram, args, demo.environment());
    const std::string line = child_->ReadLineWhere(1, [](const std::string& l) { return l.find("console at ") != std::string::npos; });
    // "visasys: console at http://HOST:PORT/"
    const size_t start = line.find("http://");
    const size_t colon = line.find(':', start + 7);
    if (start == std::string::npos || colon == std::string::npos) {
      throw std::runtime_error("serve did not start: " + line);
    }
    host_ = line.substr(start + 7, colon - start - 7);
    port_ = std::stoi(line.substr(colon + 1));
  }
  ~Console() {
    if (child_) Stop();
  }

  // The token line, when the console printed one (read until it is there).
  std::string PrintedToken() {
    const std::string line = child_->ReadLineWhere(1, [](const std::string& l) { return l.find("visasys: token ") == 0; });
    const std::string prefix = "visasys: token ";
    return line.empty() ? std::string() : line.substr(prefix.size(), line.find(' ', prefix.size()) - prefix.size());
  }

  RunResult Stop() {
    child_->Signal(SIGTERM);
    RunResult result = child_->Finish();
    child_.reset();
    return result;
  }
  // SIGTERM, then its end within `bound`; nothing when it did not end (it is killed then).
  std::optional<RunResult> StopWithin(std::chrono::seconds bound) {
    child_->Signal(SIGTERM);
    std::optional<RunResult> result = child_->FinishWithin(bound);
    if (!result) {
      child_->Signal(SIGKILL);
      child_->Finish();
    }
    child_.reset();
    return result;
  }
  std::unique_ptr<RawPeer> Peer() const { return std::make_unique<RawPeer>(host_, port_); }

  std::unique_ptr<HttpClient> Client() const { return std::make_unique<HttpClient>(host_, port_); }
  const std::string& host() const { return host_; }
  int port() const { return port_; }
  std::string HostHeader() const { return host_ + ":" + std::to_string(port_); }

 private:
  std::unique_ptr<ChildProcess> child_;
  std::string host_;
  int port_ = 0;
};

// A resource name as one path segment.
std::string Encoded(const std::string& name) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : name) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kDigits[c >> 4];
      out += kDigits[c & 15];
    }
  }
  return out;
}

json Parse(const HttpResult& result) {
  if (!result) return json{{"transport", result.error()}};
  try {
    return json::parse(result->body);
  } catch (const json::exception&) {
    return json{{"body", result->body}};
  }
}

int Status(const HttpResult& result) { return result ? result->status : -1; }

// "2026-01-05T09:12:44.120Z"
bool IsUtcTime(const std::string& text) {
  const std::string form = "dddd-dd-ddTdd:dd:dd.dddZ";
  if (text.size() != form.size()) return false;
  for (size_t i = 0; i < form.size(); ++i) {
    if (form[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(text[i])) : text[i] != form[i]) return false;
  }
  return true;
}

class ServeApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    console_ = std::make_unique<Console>(demo_);
    client_ = console_->Client();
  }
  json Cli(const std::vector<std::string>& args) {
    std::vector<std::string> all{"--json"};
    all.insert(all.end(), args.begin(), args.end());
    const RunResult result = demo_.Run(kProgram, all);
    EXPECT_EQ(result.status, 0) << result.err;
    return json::parse(result.out);
  }
  HttpResult Send(const std::string& method, const std::string& path, const json& body = json::object()) {
    const std::string text = body.dump();
    if (method == "PUT") return client_->Put(path, text, "application/json");
    if (method == "POST") return client_->Post(path, text, "application/json");
    if (method == "DELETE") return client_->Delete(path, text, "application/json");
    return client_->Get(path);
  }
  std::string Config() { return ReadFile(demo_.ConfigFile()); }

  DemoSystem demo_{kDemo};
  std::unique_ptr<Console> console_;
  std::unique_ptr<HttpClient> client_;
};

// The console shows what the command line shows: one function makes both.
TEST_F(ServeApiTest, ItemsAndOneItemAreWhatListAndShowPrint) {
  const auto items = Send("GET", "/api/items");
  ASSERT_EQ(Status(items), 200);
  EXPECT_EQ(items->Header("Content-Type"), "application/json");
  EXPECT_EQ(Parse(items), Cli({"list"}));
  EXPECT_EQ(Parse(items)["items"].size(), 19u);
  // Byte for byte: the console writes its list one item at a time.
  const RunResult listed = demo_.Run(kProgram, {"--json", "list"});
  EXPECT_EQ(items->body, listed.out);
  for (const std::string name : {"dmm", "GPIB0::5::INSTR", "ASRL2::INSTR", "GPIB0::22::INSTR"}) {
    SCOPED_TRACE(name);
    const auto one = Send("GET", "/api/items/" + Encoded(name));
    ASSERT_EQ(Status(one), 200);
    EXPECT_EQ(Parse(one), Cli({"show", name}));
  }
  const auto missing = Send("GET", "/api/items/" + Encoded("GPIB0::9::INSTR"));
  EXPECT_EQ(Status(missing), 404);
  EXPECT_EQ(Parse(missing)["error"]["codeName"], "VQ_E_RESOURCE_NOT_ACCESSIBLE");
  EXPECT_EQ(Parse(missing)["error"]["code"], "0x80040375");
}

// Many connections at once share the few expert workers; each gets its whole answer.
TEST_F(ServeApiTest, ConcurrentRequestsAllGetTheirAnswers) {
  const json expected = Cli({"list"});
  std::vector<std::thread> clients;
  std::vector<json> answers(24);
  for (size_t i = 0; i < answers.size(); ++i) {
    clients.emplace_back([&, i] {
      auto client = console_->Client();
      if (i % 3 == 0) {
        answers[i] = Parse(client->Put(("/api/items/" + Encoded("GPIB1::3::INSTR") + "/alias"),
                                       json{{"alias", "c" + std::to_string(i)}}.dump(), "application/json"));
      } else {
        answers[i] = Parse(client->Get("/api/items"));
      }
    });
  }
  for (std::thread& client : clients) client.join();
  for (size_t i = 0; i < answers.size(); ++i) {
    SCOPED_TRACE(i);
    if (i % 3 == 0) {
      EXPECT_EQ(answers[i]["alias"], "c" + std::to_string(i)) << answers[i].dump();
    } else {
      ASSERT_TRUE(answers[i].contains("items")) << answers[i].dump();
      EXPECT_EQ(answers[i]["items"].size(), expected["items"].size());
    }
  }
}

TEST_F(ServeApiTest, AliasEditsReachTheConfigurationFileAndRefusalsCarryTheExpertsMessage) {
  auto set = Send("PUT", "/api/items/" + Encoded("GPIB1::3::INSTR") + "/alias", {{"alias", "counter"}});
  ASSERT_EQ(Status(set), 200) << set->body;
  EXPECT_EQ(Parse(set)["alias"], "counter");
  EXPECT_THAT(Config(), HasSubstr("'counter','GPIB1::3::INSTR'"));

  const std::string before = Config();
  struct Refused {
    const char* alias;
    int status;
    const char* codeName;
    const char* message;
  };
  const Refused refusals[] = {
      {"dmm", 409, "VQ_E_ALREADY_IN_USE", "already used by GPIB0::5::INSTR"},
      {"two words", 400, "VQ_E_INVALID_ALIAS", "at most 80 characters"},
  };
  for (const Refused& r : refusals) {
    SCOPED_TRACE(r.alias);
    const auto refused = Send("PUT", "/api/items/" + Encoded("GPIB1::3::INSTR") + "/alias", {{"alias", r.alias}});
    EXPECT_EQ(Status(refused), r.status);
    const json error = Parse(refused)["error"];
    EXPECT_EQ(error["codeName"], r.codeName);
    EXPECT_THAT(error["message"].get<std::string>(), HasSubstr(r.message));
    EXPECT_THAT(error["code"].get<std::string>(), ::testing::StartsWith("0x8004037"));
  }
  EXPECT_EQ(Config(), before);

  const auto taken = Send("PUT", "/api/items/" + Encoded("counter") + "/alias", {{"alias", "dmm"}, {"takeOver", true}});
  ASSERT_EQ(Status(taken), 200) << taken->body;
  EXPECT_EQ(Parse(taken)["previousHolder"], "GPIB0::5::INSTR");
  EXPECT_THAT(Config(), HasSubstr("'dmm','GPIB1::3::INSTR'"));
  EXPECT_THAT(Config(), Not(HasSubstr("'dmm','GPIB0::5::INSTR'")));

  ASSERT_EQ(Status(Send("DELETE", "/api/items/dmm/alias")), 200);
  EXPECT_THAT(Config(), Not(HasSubstr("'dmm'")));
  EXPECT_EQ(Status(Send("PUT", "/api/items/" + Encoded("GPIB0::9::INSTR") + "/alias", {{"alias", "x"}})), 404);
}

TEST_F(ServeApiTest, SerialSettingsAreTriedOnThePortAndRefusalsNameTheirField) {
  const std::string port = "/api/items/" + Encoded("ASRL2::INSTR") + "/serial";
  const auto current = Send("GET", port);
  ASSERT_EQ(Status(current), 200);
  EXPECT_EQ(Parse(current)["baud"], 57600);
  EXPECT_EQ(Parse(current)["parity"], "even");

  const std::string before = Config();
  struct Refused {
    json body;
    int status;
    const char* field;  // "" when the console refuses before the expert sees it
    const char* message;
  };
  const Refused refusals[] = {
      {{{"baud", 19200}}, 400, "baud", "does not support this baud rate"},
      {{{"dataBits", 9}}, 400, "dataBits", "Invalid value for data bits."},
      {{{"parity", "odd"}}, 400, "", "does not support this combination of parameters"},
      {{{"parity", "sometimes"}}, 400, "", "unknown value 'sometimes'"},
      {{{"baud", "fast"}}, 400, "", "\"baud\" must be a whole number"},
  };
  for (const Refused& r : refusals) {
    SCOPED_TRACE(r.body.dump());
    const auto refused = Send("PUT", port, r.body);
    EXPECT_EQ(Status(refused), r.status);
    const json error = Parse(refused)["error"];
    if (*r.field != '\0') {
      EXPECT_EQ(error["field"], r.field) << error.dump();
      EXPECT_EQ(error["codeName"], "VQ_E_INVALID_VALUE");
    } else {
      EXPECT_FALSE(error.contains("field"));
    }
    EXPECT_THAT(error["line"].get<std::string>(), HasSubstr(r.message));
  }
  EXPECT_EQ(Config(), before);

  const auto applied = Send("PUT", port, {{"baud", 9600}});
  ASSERT_EQ(Status(applied), 200) << applied->body;
  EXPECT_EQ(Parse(applied)["baud"], 9600);
  EXPECT_THAT(Config(), HasSubstr("BaudRate1=9600"));
  const auto notSerial = Send("PUT", "/api/items/dmm/serial", {{"baud", 9600}});
  EXPECT_EQ(Status(notSerial), 400);
  EXPECT_THAT(Parse(notSerial)["error"]["line"].get<std::string>(), HasSubstr("not a serial port"));
}

TEST_F(ServeApiTest, LanInstrumentsAreAddedRenamedAndRemoved) {
  const std::string name = "TCPIP0::192.168.10.40::inst0::INSTR";
  const auto added = Send("POST", "/api/tcpip", {{"host", "192.168.10.40"}, {"device", "inst0"}, {"alias", "newdev"}});
  ASSERT_EQ(Status(added), 201) << added->body;
  EXPECT_EQ(Parse(added)["name"], name);
  EXPECT_THAT(Config(), HasSubstr(name));
  EXPECT_THAT(Config(), HasSubstr("'newdev','" + name + "'"));

  struct Refused {
    json body;
    int status;
  };
  const Refused refusals[] = {
      {{{"host", "192.168.10.40"}, {"device", "inst0"}}, 409},  // configured already
      {{{"host", "192.168.10.41"}, {"port", 0}}, 400},
      {{{"device", "inst0"}}, 400},                             // no host
      {{{"host", "192.168.10.41"}, {"port", 5025}, {"device", "inst0"}}, 400},
  };
  for (const Refused& r : refusals) {
    SCOPED_TRACE(r.body.dump());
    const auto refused = Send("POST", "/api/tcpip", r.body);
    EXPECT_EQ(Status(refused), r.status) << (refused ? refused->body : "");
    EXPECT_TRUE(Parse(refused)["error"].contains("codeName"));
  }

  // A socket moves only to a place that answers: a listener on loopback.
  const std::string socketName = "TCPIP0::192.168.10.40::5025::SOCKET";
  ASSERT_EQ(Status(Send("POST", "/api/tcpip", {{"host", "192.168.10.40"}, {"port", 5025}})), 201);
  const auto unreachable = Send("POST", "/api/items/" + Encoded(socketName) + "/rename", {{"host", "192.168.10.42"}});
  EXPECT_EQ(Status(unreachable), 400);
  EXPECT_EQ(Parse(unreachable)["error"]["codeName"], "VQ_E_RESOURCE_NOT_ACCESSIBLE");
  auto listener = std::make_unique<zu::testing::LoopbackListener>(8);
  const int port = listener->port();
  const auto renamed = Send("POST", "/api/items/" + Encoded(socketName) + "/rename", {{"host", "127.0.0.1"}, {"port", port}});
  listener.reset();
  ASSERT_EQ(Status(renamed), 200) << renamed->body;
  const std::string moved = "TCPIP0::127.0.0.1::" + std::to_string(port) + "::SOCKET";
  EXPECT_EQ(Parse(renamed)["newName"], moved);
  EXPECT_THAT(Config(), HasSubstr(moved));
  EXPECT_THAT(Config(), Not(HasSubstr(socketName)));

  EXPECT_EQ(Status(Send("GET", "/api/items/" + Encoded(moved) + "/removable")), 200);
  const auto removed = Send("DELETE", "/api/items/" + Encoded(moved));
  ASSERT_EQ(Status(removed), 200) << removed->body;
  EXPECT_EQ(Parse(removed)["removed"], true);
  EXPECT_THAT(Config(), Not(HasSubstr(moved)));
  EXPECT_EQ(Status(Send("DELETE", "/api/items/" + Encoded(moved))), 404);
  const auto fixed = Send("DELETE", "/api/items/dmm");
  EXPECT_EQ(Status(fixed), 400);
  EXPECT_EQ(Parse(fixed)["error"]["codeName"], "VQ_E_NOT_DELETABLE");

  const auto enet = Send("POST", "/api/serial-enet", {{"resource", "ASRL11::INSTR"}, {"server", "portserver-2"}});
  ASSERT_EQ(Status(enet), 201) << enet->body;
  EXPECT_THAT(Config(), HasSubstr("portserver-2"));
}

TEST_F(ServeApiTest, ExportDownloadsWhatTheCommandWritesAndImportTakesItBack) {
  const auto exported = Send("GET", "/api/export");
  ASSERT_EQ(Status(exported), 200);
  EXPECT_THAT(exported->Header("Content-Disposition"), HasSubstr("attachment"));
  json document = Parse(exported);
  EXPECT_EQ(document, Cli({"export"}));
  ASSERT_FALSE(document["items"].empty());

  const auto imported = client_->Post("/api/import", document.dump(), "application/json");
  ASSERT_EQ(Status(imported), 200) << imported->body;
  EXPECT_EQ(Parse(imported)["imported"], document["items"].size());
  EXPECT_EQ(Parse(imported)["failed"], 0);

  // A refused item: the answer lists it, and names the file as the user knows it.
  json bad = document;
  bad["items"][0]["properties"]["TagBaudRate"] = "fast";
  const auto refused = client_->Post("/api/import", bad.dump(), "application/json");
  EXPECT_EQ(Status(refused), 400);
  EXPECT_THAT(refused->body, HasSubstr("the uploaded file"));
  EXPECT_THAT(refused->body, Not(HasSubstr("visasys-upload-")));
  for (const char* body : {"not json", "[1, 2]", "{\"items\": 3}"}) {
    SCOPED_TRACE(body);
    const auto result = client_->Post("/api/import", body, "application/json");
    EXPECT_EQ(Status(result), 400);
    EXPECT_TRUE(Parse(result)["error"].contains("message"));
  }
}

TEST_F(ServeApiTest, QueriesGoToTheInstrumentThroughTheVisaLibrary) {
  const auto info = Send("GET", "/api");
  ASSERT_EQ(Status(info), 200);
  EXPECT_EQ(Parse(info)["features"], json({{"discovery", true}, {"query", true}}));
  const auto answered = Send("POST", "/api/items/dmm/query", {{"text", "*IDN?"}});
  ASSERT_EQ(Status(answered), 200) << answered->body;
  EXPECT_EQ(Parse(answered), Cli({"query", "dmm", "*IDN?"}));
  EXPECT_EQ(Status(Send("POST", "/api/items/" + Encoded("GPIB0::9::INSTR") + "/query", {{"text", "*IDN?"}})), 404);
  EXPECT_EQ(Status(Send("POST", "/api/items/dmm/query", json::object())), 400);
  EXPECT_EQ(Status(Send("POST", "/api/items/dmm/query", {{"text", "*IDN?"}, {"termination", "nul"}})), 400);
  // A command without an answer: taken at once, as visasys write takes it.
  const auto written = Send("POST", "/api/items/dmm/write", {{"text", "*RST"}});
  ASSERT_EQ(Status(written), 200) << written->body;
  EXPECT_EQ(Parse(written), Cli({"write", "dmm", "*RST"}));
  EXPECT_EQ(Status(Send("POST", "/api/items/" + Encoded("GPIB0::9::INSTR") + "/write", {{"text", "*RST"}})), 404);
  EXPECT_EQ(Status(Send("POST", "/api/items/dmm/write", {{"text", "*RST"}, {"timeoutMs", 70000}})), 400);
}

std::vector<std::string> SortedLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

// Identify runs zu-identify over the one item: its record in the demo copy's cache is what the
// meter answers (the copy had its firmware typed as 3.02), and every other record stays.
// A body that names no listed instrument is refused before anything runs.
TEST_F(ServeApiTest, IdentifyWritesTheItemsRecordAndRefusesOtherNamesBeforeRunning) {
  const std::string before = ReadFile(demo_.CacheFile());
  struct Case {
    json body;
    int status;
  };
  const std::vector<Case> refusals = {
      {{{"names", "GPIB0::5::INSTR"}}, 400},        // not a list
      {json::object(), 400},                        // no list
      {{{"names", json::array()}}, 400},            // empty
      {{{"names", {5}}}, 400},                      // not a name
      {{{"names", {"GPIB0::5::INSTR", "GPIB0::9::INSTR"}}}, 404},  // one the expert does not list
      {{{"names", {"PXI0::1::BACKPLANE"}}}, 400},  // no instrument
  };
  for (const Case& c : refusals) {
    const auto refused = Send("POST", "/api/identify", c.body);
    EXPECT_EQ(Status(refused), c.status) << c.body.dump() << ": " << (refused ? refused->body : refused.error());
    EXPECT_TRUE(Parse(refused).contains("error")) << c.body.dump();
  }
  EXPECT_EQ(ReadFile(demo_.CacheFile()), before) << "a refused request ran zu-identify";
  if (zu::testing::RunningUnderEmulation()) {
    // The server starts zu-identify itself, an ARM program that an emulated one cannot start
    // without the host's binfmt handler; on the target it runs natively.
    GTEST_SKIP() << "under qemu user emulation the console cannot start zu-identify";
  }

  const auto identified = Send("POST", "/api/identify", {{"names", {"gpib0::5::instr"}}});
  ASSERT_EQ(Status(identified), 200) << (identified ? identified->body : identified.error());
  const json report = Parse(identified);
  EXPECT_EQ(report["changes"], json::array({"updated the identification of GPIB0::5::INSTR"})) << report.dump();
  ASSERT_EQ(report["resources"].size(), 1u) << report.dump();
  EXPECT_EQ(report["resources"][0]["identification"]["firmware"], "A.02.14");
  std::string expected = before;
  const std::string typed = "SerialNum=\"QX51004417\" FirmwareRev=\"3.02\"";
  ASSERT_NE(expected.find(typed), std::string::npos) << "the demo's cache file changed";
  expected.replace(expected.find(typed), typed.size(), "SerialNum=\"QX51004417\" FirmwareRev=\"A.02.14\"");
  // A rewrite orders the records by name: the same lines, in any order.
  EXPECT_EQ(SortedLines(ReadFile(demo_.CacheFile())), SortedLines(expected));
}

// Sends `request` on a new connection and returns the head of the answer ("" when none came
// within the bound).
std::string RawHead(const std::string& host, int port, const std::string& request) {
  const kit::UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, host.c_str(), &address.sin_addr);
  std::string answer;
  if (fd && connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      send(fd.get(), request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
    const auto deadline = std::chrono::steady_clock::now() + kBound;
    while (answer.find("\r\n\r\n") == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd p{fd.get(), POLLIN, 0};
      if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      char chunk[1024];
      const ssize_t got = read(fd.get(), chunk, sizeof chunk);
      if (got <= 0) break;
      answer.append(chunk, static_cast<size_t>(got));
    }
  }
  return answer;
}

// Requests of another site, under another name, in another form or of another size are
// refused before anything is done.
TEST_F(ServeApiTest, ForeignOriginsHostsFormsAndOversizeBodiesAreRefused) {
  const std::string before = Config();
  const std::string path = "/api/items/" + Encoded("GPIB1::3::INSTR") + "/alias";
  const std::string body = json{{"alias", "hijacked"}}.dump();
  struct Case {
    const char* what;
    HttpHeaderList headers;
    std::string contentType;
    int status;
  };
  const Case cases[] = {
      {"foreign origin", {{"Origin", "http://evil.example"}}, "application/json", 403},
      {"origin of another port", {{"Origin", "http://127.0.0.1:1"}}, "application/json", 403},
      {"rebinding name", {{"Host", "evil.example:" + std::to_string(console_->port())}}, "application/json", 403},
      {"form post", {}, "application/x-www-form-urlencoded", 415},
      {"plain text", {}, "text/plain", 415},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto result = client_->Put(path, c.headers, body, c.contentType);
    EXPECT_EQ(Status(result), c.status);
    EXPECT_TRUE(Parse(result)["error"].contains("codeName"));
  }
  const std::string large(2 << 20, ' ');
  const auto tooLargeBody = client_->Put(path, large, "application/json");
  EXPECT_EQ(Status(tooLargeBody), 413);
  EXPECT_EQ(Parse(tooLargeBody)["error"]["what"], "PUT /api/items/GPIB1::3::INSTR/alias");
  EXPECT_EQ(Parse(tooLargeBody)["error"]["codeName"], "BODY_TOO_LARGE");
  EXPECT_EQ(Status(client_->Post("/api/import", large, "application/json")), 413);
  // A body announced in chunks, which could grow past any limit, is refused before any of
  // it is read: the answer comes while the client has sent the head alone.
  const std::string head = RawHead(console_->host(), console_->port(),
                                   "POST /api/import HTTP/1.1\r\nHost: " + console_->HostHeader() +
                                       "\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n");
  EXPECT_EQ(head.substr(0, 12), "HTTP/1.1 411") << head;
  // So is a body announced larger than the limit: the client has sent the head alone.
  const std::string tooLarge = RawHead(console_->host(), console_->port(),
                                       "PUT " + path + " HTTP/1.1\r\nHost: " + console_->HostHeader() +
                                           "\r\nContent-Type: application/json\r\nContent-Length: 2097152\r\n\r\n");
  EXPECT_EQ(tooLarge.substr(0, 12), "HTTP/1.1 413") << tooLarge;
  EXPECT_EQ(Config(), before);
  // The server's own origin passes.
  const auto own = client_->Put(path, {{"Origin", "http://" + console_->HostHeader()}}, body, "application/json");
  EXPECT_EQ(Status(own), 200);
}

// A request the guards refuse ends its connection: what the client sent after the head, even
// a whole request of its own that would pass every guard, is never read as a request.
TEST(ServeConnectionTest, ARefusedRequestWhoseBodyIsAnotherRequestGetsOneAnswerAndChangesNothing) {
  DemoSystem demo{kDemo};
  Console console(demo, {"--token", "lab-secret"});
  const std::string own = "Host: " + console.HostHeader() + "\r\n";
  const std::string token = "Authorization: Bearer lab-secret\r\n";
  const std::string inner = json{{"alias", "hijacked"}}.dump();
  const std::string smuggled = "PUT /api/items/" + Encoded("GPIB1::3::INSTR") + "/alias HTTP/1.1\r\n" + own + token +
                               "Content-Type: application/json\r\nContent-Length: " + std::to_string(inner.size()) +
                               "\r\n\r\n" + inner;
  const std::string length = "Content-Length: " + std::to_string(smuggled.size()) + "\r\n";
  struct Case {
    const char* what;
    std::string head;
    int status;
  };
  const Case cases[] = {
      {"a page of another site", "POST /api HTTP/1.1\r\n" + own + token + "Origin: http://evil.example\r\n" +
                                     "Content-Type: text/plain\r\n" + length, 403},
      {"a rebinding name", "POST /api HTTP/1.1\r\nHost: evil.example:" + std::to_string(console.port()) + "\r\n" +
                               token + "Content-Type: text/plain\r\n" + length, 403},
      {"not JSON", "POST /api HTTP/1.1\r\n" + own + token + "Content-Type: text/plain\r\n" + length, 415},
      {"a body in chunks", "POST /api HTTP/1.1\r\n" + own + token + "Content-Type: application/json\r\n" +
                               "Transfer-Encoding: chunked\r\n", 411},
      {"no token", "POST /api HTTP/1.1\r\n" + own + "Content-Type: application/json\r\n" + length, 401},
  };
  // The body in the same write as the head, or sent once the refusal is in (as a page's
  // fetch whose body follows its head can do).
  for (const bool afterTheAnswer : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (afterTheAnswer ? ", the body after the answer" : ", in one write"));
      auto peer = console.Peer();
      ASSERT_TRUE(peer->Send(c.head + "\r\n" + (afterTheAnswer ? "" : smuggled)));
      if (afterTheAnswer) {
        ASSERT_EQ(peer->ReadAnswers(1).size(), 1u);
        peer->Send(smuggled);  // may fail: the console may have closed by now
      }
      const std::vector<RawAnswer> answers = SplitAnswers(peer->ReadToEnd());
      EXPECT_TRUE(peer->closed());
      ASSERT_GE(answers.size(), 1u);
      EXPECT_EQ(answers.size(), 1u) << answers.back().status << " " << answers.back().body;
      EXPECT_EQ(answers[0].status, c.status);
      EXPECT_THAT(ReadFile(demo.ConfigFile()), Not(HasSubstr("hijacked")));
    }
  }
  // The same request on its own is taken: the guards, not its form, stopped it above.
  auto peer = console.Peer();
  ASSERT_TRUE(peer->Send(smuggled));
  const std::vector<RawAnswer> taken = peer->ReadAnswers(1);
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(taken[0].status, 200) << taken[0].body;
  EXPECT_THAT(ReadFile(demo.ConfigFile()), HasSubstr("'hijacked'"));
}

TEST_F(ServeApiTest, PipelinedRequestsAreAnsweredInOrder) {
  auto peer = console_->Peer();
  const std::string host = "Host: " + console_->HostHeader() + "\r\n";
  ASSERT_TRUE(peer->Send("GET /api HTTP/1.1\r\n" + host + "\r\nGET /api/items/dmm HTTP/1.1\r\n" + host +
                         "\r\nGET /api/items HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n"));
  const std::vector<RawAnswer> answers = SplitAnswers(peer->ReadToEnd());
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(json::parse(answers[0].body)["name"], "visasys serve");
  EXPECT_EQ(json::parse(answers[1].body), Cli({"show", "dmm"}));
  EXPECT_EQ(json::parse(answers[2].body), Cli({"list"}));
}

// Texts the expert would cut at a NUL, and bytes that are no text, are refused whole.
TEST_F(ServeApiTest, NulBytesAndInvalidUtf8AreRefusedWith400AndNoLibraryText) {
  const std::string before = Config();
  const std::string alias = "/api/items/" + Encoded("GPIB1::3::INSTR") + "/alias";
  struct Case {
    const char* what;
    std::string method;
    std::string path;
    std::string body;
  };
  const Case cases[] = {
      {"NUL in a name of the path", "GET", "/api/items/dmm%00junk", ""},
      {"NUL in a name to change", "PUT", "/api/items/dmm%00junk/alias", R"({"alias": "x"})"},
      {"NUL in an alias", "PUT", alias, R"({"alias": "abc\u0000def"})"},
      {"NUL in a host", "POST", "/api/tcpip", R"({"host": "127.0.0.1\u0000evil", "port": 5025})"},
      {"NUL in a key", "PUT", alias, R"({"alias\u0000": "x"})"},
      {"not UTF-8 in an alias", "PUT", alias, "{\"alias\": \"ab\xff\xfe\"}"},
      {"not UTF-8 in a name of the path", "GET", "/api/items/dmm%ff", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const HttpResult result = client_->Send(c.method, c.path, {}, c.body, c.body.empty() ? "" : "application/json");
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->status, 400) << result->body;
    EXPECT_EQ(result->HeaderCount("EXCEPTION_WHAT"), 0u);
    EXPECT_EQ(result->Header("Content-Type"), "application/json");
    EXPECT_TRUE(Parse(result)["error"].contains("codeName")) << result->body;
  }
  EXPECT_EQ(Config(), before);
}

// Headers that must come once, an empty Origin, and an origin's scheme.
TEST(ServeConnectionTest, DuplicateHostOrOriginEmptyOriginAndAnotherSchemeAreRefused) {
  DemoSystem demo{kDemo};
  Console console(demo, {"--origin", "https://lab.example"});
  const std::string own = "Host: " + console.HostHeader() + "\r\n";
  struct Case {
    const char* what;
    std::string headers;
    int status;
  };
  const Case cases[] = {
      {"two Hosts", own + "Host: evil.example\r\n", 400},
      {"two Hosts, ours second", "Host: evil.example\r\n" + own, 400},
      {"two Origins", own + "Origin: http://" + console.HostHeader() + "\r\nOrigin: http://evil.example\r\n", 400},
      {"an empty Origin", own + "Origin: \r\n", 403},
      {"the proxy's name without TLS", "Host: lab.example\r\nOrigin: http://lab.example\r\n", 403},
      {"the proxy's origin", "Host: lab.example\r\nOrigin: https://lab.example\r\n", 200},
      {"our own origin", own + "Origin: http://" + console.HostHeader() + "\r\n", 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto peer = console.Peer();
    ASSERT_TRUE(peer->Send("GET /api/items HTTP/1.1\r\n" + c.headers + "Connection: close\r\n\r\n"));
    const std::vector<RawAnswer> answers = SplitAnswers(peer->ReadToEnd());
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].status, c.status) << answers[0].body;
  }
}

TEST_F(ServeApiTest, OnlyTheCompiledInFilesAreServedAndEveryAnswerCarriesThePolicy) {
  const auto page = Send("GET", "/");
  ASSERT_EQ(Status(page), 200);
  EXPECT_THAT(page->Header("Content-Type"), HasSubstr("text/html"));
  EXPECT_THAT(page->Header("Content-Security-Policy"), HasSubstr("script-src 'self'"));
  // The policy allows no inline script, and the page has none.
  for (size_t at = page->body.find("<script"); at != std::string::npos; at = page->body.find("<script", at + 1)) {
    const std::string tag = page->body.substr(at, page->body.find('>', at) - at);
    EXPECT_THAT(tag, HasSubstr(" src="));
  }
  for (const char* file : {"/console.js", "/discover.js", "/console.css", "/favicon.svg"}) {
    SCOPED_TRACE(file);
    EXPECT_EQ(Status(Send("GET", file)), 200);
  }
  EXPECT_THAT(Send("GET", "/api/items")->Header("Content-Security-Policy"), HasSubstr("default-src 'none'"));
  // A path that decodes to a NUL byte or to bytes that are not UTF-8 names nothing: refused.
  const std::pair<const char*, int> tricks[] = {
      {"/../../../../etc/passwd", 404}, {"/%2e%2e/%2e%2e/etc/passwd", 404}, {"/console.js/../../../etc/passwd", 404},
      {"//etc/passwd", 404},            {"/index.html", 404},               {"/web/console.js", 404},
      {"/console.js%00.html", 400},     {"/console.js%ff", 400},            {"/./console.js", 404},
      {"/CONSOLE.JS", 404},             {"/api/../console.js", 404},        {"/api/items/..%2f..%2fetc%2fpasswd", 404}};
  for (const auto& [trick, status] : tricks) {
    SCOPED_TRACE(trick);
    const auto result = Send("GET", trick);
    EXPECT_EQ(Status(result), status);
    if (result) {
      EXPECT_THAT(result->body, Not(HasSubstr("root:")));
    }
  }
}

// An event stream read from a plain socket, so that the test sees exactly what arrives.
class EventStream {
 public:
  EventStream(const std::string& host, int port) {
    fd_.Reset(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, host.c_str(), &address.sin_addr);
    if (!fd_ || connect(fd_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      throw std::runtime_error("cannot connect to the console");
    }
    const std::string request = "GET /api/events HTTP/1.1\r\nHost: " + host + ":" + std::to_string(port) +
                                "\r\nAccept: text/event-stream\r\n\r\n";
    if (send(fd_.get(), request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
      throw std::runtime_error("cannot send the request");
    }
  }

  // The status of the answer, once its head is in; 0 when it did not come within `bound`.
  int Status(std::chrono::milliseconds bound = kBound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (status_ == 0 && Receive(deadline)) {
    }
    return status_;
  }

  // Reads until an event named `name` whose data holds `text` arrives; returns every event
  // (name and data) seen before it and that one last. Empty when the stream ended first.
  std::vector<std::pair<std::string, std::string>> Until(const std::string& name, const std::string& text,
                                                         std::chrono::milliseconds bound = kBound) {
    std::vector<std::pair<std::string, std::string>> seen;
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
      size_t end;
      while ((end = body_.find("\n\n")) != std::string::npos) {
        std::string event, data;
        size_t line = 0;
        while (line < end) {
          size_t next = body_.find('\n', line);
          if (next == std::string::npos || next > end) next = end;
          const std::string text = body_.substr(line, next - line);
          if (text.rfind("event: ", 0) == 0) event = text.substr(7);
          if (text.rfind("data: ", 0) == 0) data = text.substr(6);
          line = next + 1;
        }
        body_.erase(0, end + 2);
        if (event.empty()) continue;  // a comment
        seen.emplace_back(event, data);
        if (event == name && data.find(text) != std::string::npos) return seen;
      }
      if (!Receive(deadline)) return {};
    }
  }

 private:
  // Reads what has arrived, waiting until `deadline`; false when nothing came or the stream ended.
  bool Receive(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{fd_.get(), POLLIN, 0};
    if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    char chunk[4096];
    const ssize_t got = read(fd_.get(), chunk, sizeof chunk);
    if (got <= 0) return false;
    raw_.append(chunk, static_cast<size_t>(got));
    Decode();
    return true;
  }

  // Moves what has arrived of the chunked body from raw_ to body_ (of a stream that was taken;
  // a refusal's body stays in raw_).
  void Decode() {
    if (status_ == 0) {
      const size_t end = raw_.find("\r\n\r\n");
      if (end == std::string::npos) return;
      status_ = raw_.compare(0, 9, "HTTP/1.1 ") == 0 ? std::atoi(raw_.c_str() + 9) : -1;
      raw_.erase(0, end + 4);
    }
    if (status_ != 200) return;
    for (;;) {
      const size_t lineEnd = raw_.find("\r\n");
      if (lineEnd == std::string::npos) return;
      const size_t size = std::stoul(raw_.substr(0, lineEnd), nullptr, 16);
      if (raw_.size() < lineEnd + 2 + size + 2) return;
      body_ += raw_.substr(lineEnd + 2, size);
      raw_.erase(0, lineEnd + 2 + size + 2);
    }
  }

  kit::UniqueFd fd_;
  std::string raw_;
  int status_ = 0;  // of the answer, once its head is in
  std::string body_;
};

// A stream whose client goes away gives its place to a new one at once, not when its next
// keep-alive comment fails 15 s later: of the 32 streams the console takes, 16 are closed,
// and 16 new ones are taken within a bound well short of that (each tried until it is).
TEST_F(ServeApiTest, AClosedEventStreamGivesItsPlaceToANewOne) {
  constexpr size_t kStreams = 32;
  std::vector<std::unique_ptr<EventStream>> streams;
  for (size_t i = 0; i < kStreams; ++i) {
    streams.push_back(std::make_unique<EventStream>(console_->host(), console_->port()));
    ASSERT_FALSE(streams.back()->Until("hello", "").empty()) << "stream " << i;
  }
  EXPECT_EQ(EventStream(console_->host(), console_->port()).Status(), 503);
  streams.erase(streams.begin(), streams.begin() + kStreams / 2);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  size_t taken = 0, refused = 0;
  while (taken < kStreams / 2 && std::chrono::steady_clock::now() < deadline) {
    auto stream = std::make_unique<EventStream>(console_->host(), console_->port());
    const int status = stream->Status();
    if (status == 503) {
      ++refused;
      continue;
    }
    ASSERT_EQ(status, 200);
    ASSERT_FALSE(stream->Until("hello", "").empty());
    streams.push_back(std::move(stream));
    ++taken;
  }
  EXPECT_EQ(taken, kStreams / 2) << refused << " refused meanwhile";
  EXPECT_EQ(EventStream(console_->host(), console_->port()).Status(), 503);
}

#ifdef VISASYS_RSRCID_PROGRAM
TEST_F(ServeApiTest, TwentyEventStreamsEachGetEveryNoticeExactlyOnce) {
  std::vector<std::unique_ptr<EventStream>> streams;
  for (int i = 0; i < 20; ++i) {
    streams.push_back(std::make_unique<EventStream>(console_->host(), console_->port()));
    // Subscribed once the greeting is there.
    ASSERT_FALSE(streams.back()->Until("hello", "").empty()) << "stream " << i;
  }
  // A change through the expert (a notice of its own) and one of the cache file by another
  // program; the second closes what each stream is read for.
  ASSERT_EQ(Status(Send("PUT", "/api/items/" + Encoded("ASRL2::INSTR") + "/serial", {{"baud", 9600}})), 200);
  const RunResult cached = zu::testing::Run(VISASYS_RSRCID_PROGRAM, {"-f", demo_.CacheFile(), "add", "GPIB1", "GPIB1::14::INSTR",
                                                        "--manufacturer", "Quendrix", "--model", "QX-33622A"},
                               {});
  ASSERT_EQ(cached.status, 0) << cached.err;
  for (size_t i = 0; i < streams.size(); ++i) {
    SCOPED_TRACE("stream " + std::to_string(i));
    const auto seen = streams[i]->Until("notice", "GPIB1::14::INSTR");
    ASSERT_FALSE(seen.empty());
    int changed = 0, edits = 0;
    for (const auto& [event, data] : seen) {
      if (event == "notice" && data.find("ASRL2::INSTR") != std::string::npos) {
        ++changed;
        const json notice = json::parse(data);
        EXPECT_EQ(notice["kind"], "changed");
        EXPECT_EQ(notice["code"], 3);
        EXPECT_TRUE(IsUtcTime(notice["time"].get<std::string>())) << notice["time"];
      }
      if (event == "edit") ++edits;
    }
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(edits, 1);
    EXPECT_EQ(json::parse(seen.back().second)["kind"], "added");
  }
  // The console stops cleanly with its streams open.
  const RunResult stopped = console_->Stop();
  EXPECT_EQ(stopped.status, 0) << stopped.err;
  EXPECT_THAT(stopped.err, HasSubstr("stopped serving (Terminated)"));
}
#endif

// How many events of `seen` are named `event` and name `name`.
int Count(const std::vector<std::pair<std::string, std::string>>& seen, const std::string& event,
          const std::string& name) {
  return static_cast<int>(std::count_if(seen.begin(), seen.end(), [&](const auto& each) {
    return each.first == event && each.second.find("\"" + name + "\"") != std::string::npos;
  }));
}

// Changes of the configuration file by other programs reach an open stream, each once: an
// alias set by another visasys, and hand edits written in place and renamed over. Each case
// is closed by an alias edit of the console's own, which saves the file too and is told as
// the edit alone.
TEST_F(ServeApiTest, ChangesOfTheFileByOtherProgramsReachTheStreamOnce) {
  const std::string path = demo_.ConfigFile();
  const auto replaced = [&](const std::string& from, const std::string& to) {
    std::string text = Config();
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
  };
  struct Case {
    const char* how;
    std::function<void()> change;
    std::string name, detail;
  } cases[] = {
      {"an alias set by another visasys",
       [&] {
         const RunResult set = demo_.Run(kProgram, {"alias", "GPIB1::3::INSTR", "counter"});
         ASSERT_EQ(set.status, 0) << set.err;
       },
       "GPIB1::3::INSTR", "alias counter"},
      {"written in place",
       [&] {
         const std::string text = replaced("'psu','ASRL1::INSTR'", "'psu2','ASRL1::INSTR'");
         std::ofstream(path, std::ios::trunc) << text;
       },
       "ASRL1::INSTR", "alias psu2 (was psu)"},
      {"a new file renamed over it",
       [&] {
         const std::string text = replaced("BaudRate1=57600", "BaudRate1=4800");
         std::ofstream(path + ".new", std::ios::trunc) << text;
         ASSERT_EQ(rename((path + ".new").c_str(), path.c_str()), 0);
       },
       "ASRL2::INSTR", "serial 4800 baud (was 57600 baud)"},
  };
  const std::string closing = "GPIB0::7::INSTR";  // the console's own edits
  EventStream stream(console_->host(), console_->port());
  ASSERT_FALSE(stream.Until("hello", "").empty());
  int closings = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    const auto start = std::chrono::steady_clock::now();
    c.change();
    const auto seen = stream.Until("file", c.name, std::chrono::seconds(5));
    ASSERT_FALSE(seen.empty()) << "no file event within 5 s";
    RecordProperty(std::string(c.how) + " ms",
                   static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now() - start)
                                        .count()));
    const json event = json::parse(seen.back().second);
    EXPECT_EQ(event["kind"], "changed");
    EXPECT_EQ(event["code"], 3);
    EXPECT_EQ(event["names"], json({c.name}));
    EXPECT_EQ(event["file"], path);
    EXPECT_EQ(event["changes"], json({c.detail}));
    EXPECT_TRUE(IsUtcTime(event["time"].get<std::string>())) << event["time"];
    EXPECT_EQ(Count(seen, "file", c.name), 1);
    EXPECT_EQ(Count(seen, "file", closing), 0) << "the console's own edit came back as a file change";
    // The console's own edit closes the case: nothing more of it may come before.
    const std::string alias = "bench-" + std::to_string(++closings);
    ASSERT_EQ(Status(Send("PUT", "/api/items/" + Encoded(closing) + "/alias", {{"alias", alias}})), 200);
    const auto closed = stream.Until("edit", closing, std::chrono::seconds(5));
    ASSERT_FALSE(closed.empty());
    EXPECT_EQ(Count(closed, "file", c.name), 0) << "told twice";
    EXPECT_EQ(Count(closed, "file", closing), 0);
  }
  // Another program's change closes the run: the last own edit did not come back either.
  const RunResult removed = demo_.Run(kProgram, {"alias", "GPIB1::3::INSTR", "--remove"});
  ASSERT_EQ(removed.status, 0) << removed.err;
  const auto last = stream.Until("file", "GPIB1::3::INSTR", std::chrono::seconds(5));
  ASSERT_FALSE(last.empty());
  EXPECT_EQ(Count(last, "file", closing), 0);
  EXPECT_EQ(Count(last, "file", "GPIB1::3::INSTR"), 1);
}

// Another address than 127.0.0.1 asks for a token; 127.0.0.2 is such an address and still
// loopback, so the test talks to nothing but this machine.
TEST(ServeConsoleTokenTest, AnotherAddressNeedsTheTokenAsHeaderOrCookie) {
  DemoSystem demo{kDemo};
  Console console(demo, {}, "127.0.0.2");
  const std::string token = console.PrintedToken();
  ASSERT_EQ(token.size(), 64u);
  auto client = console.Client();
  const auto refused = client->Get("/api/items");
  EXPECT_EQ(Status(refused), 401);
  EXPECT_EQ(Parse(refused)["error"]["codeName"], "TOKEN_REQUIRED");
  EXPECT_EQ(Status(client->Get("/api/items", {{"Authorization", "Bearer " + token.substr(1)}})), 401);
  EXPECT_EQ(Status(client->Get("/", {{"Authorization", "Bearer " + token}})), 200);
  EXPECT_EQ(Status(client->Get("/api/items", {{"Authorization", "Bearer " + token}})), 200);
  // The printed address logs a browser in with a cookie.
  const auto login = client->Get(("/?token=" + token));
  ASSERT_EQ(Status(login), 303);
  const std::string cookie = login->Header("Set-Cookie");
  EXPECT_THAT(cookie, HasSubstr("HttpOnly"));
  EXPECT_THAT(cookie, HasSubstr("SameSite=Strict"));
  EXPECT_EQ(Status(client->Get("/api/items", {{"Cookie", cookie.substr(0, cookie.find(';'))}})), 200);
  EXPECT_EQ(Status(client->Get("/?token=0000")), 401);
  EXPECT_EQ(Status(client->Get("/api/items", {{"Cookie", "visasys_token=0000"}})), 401);
}

TEST(ServeConsoleTokenTest, AGivenTokenIsAskedForOnTheDefaultAddressTooAndNeverPrinted) {
  DemoSystem demo{kDemo};
  Console console(demo, {"--token", "lab-secret"});
  auto client = console.Client();
  EXPECT_EQ(Status(client->Get("/api/items")), 401);
  EXPECT_EQ(Status(client->Get("/api/items", {{"Authorization", "Bearer lab-secret"}})), 200);
  // The scheme's name has no letter case.
  EXPECT_EQ(Status(client->Get("/api/items", {{"Authorization", "bearer lab-secret"}})), 200);
  EXPECT_EQ(Status(client->Get("/api/items", {{"Authorization", "BEARER lab-secret"}})), 200);
  EXPECT_EQ(Status(client->Get("/api/items", {{"Authorization", "Basic lab-secret"}})), 401);
  const RunResult stopped = console.Stop();
  EXPECT_THAT(stopped.out, Not(HasSubstr("lab-secret")));
  EXPECT_THAT(stopped.err, Not(HasSubstr("lab-secret")));
}

// A token file with the owner's mode alone, its first line with blanks around the token.
std::string WriteTokenFile(DemoSystem& demo, const std::string& name, const std::string& content, mode_t mode) {
  const std::string path = demo.File(name);
  {
    std::ofstream file(path, std::ios::binary);
    file << content;
  }
  if (chmod(path.c_str(), mode) != 0) throw std::runtime_error("chmod " + path);
  return path;
}

TEST(ServeConsoleTokenTest, ATokenFromAFileIsAskedForAndNeverPrinted) {
  DemoSystem demo{kDemo};
  const std::string path = WriteTokenFile(demo, "token", " \tlab-secret \r\nsecond-line\n", 0600);
  // On another address than 127.0.0.1 too: no token is generated then.
  Console console(demo, {"--token-file", path}, "127.0.0.2");
  auto client = console.Client();
  EXPECT_EQ(Status(client->Get("/api/items")), 401);
  EXPECT_EQ(Status(client->Get("/api/items", {{"Authorization", "Bearer second-line"}})), 401);
  EXPECT_EQ(Status(client->Get("/api/items", {{"Authorization", "Bearer lab-secret"}})), 200);
  const RunResult stopped = console.Stop();
  EXPECT_THAT(stopped.out, Not(HasSubstr("lab-secret")));
  EXPECT_THAT(stopped.out, Not(HasSubstr("visasys: token ")));
  EXPECT_THAT(stopped.err, Not(HasSubstr("lab-secret")));
}

// Each refusal says why, and nothing is served.
TEST(ServeOptionsTest, TokenFilesThatCannotServeAreRefusedWithTheReason) {
  DemoSystem demo{kDemo};
  struct Case {
    const char* name;
    std::string content;
    mode_t mode;
    const char* reason;
  };
  const Case cases[] = {
      {"empty", "", 0600, "holds no token"},
      {"blank", " \t\r\nlab-secret\n", 0600, "holds no token"},
      {"group-readable", "lab-secret\n", 0640, "mode 0640"},
      {"others-readable", "lab-secret\n", 0604, "mode 0604"},
      {"group-writable", "lab-secret\n", 0620, "mode 0620"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = WriteTokenFile(demo, c.name, c.content, c.mode);
    const RunResult result = demo.Run(kProgram, {"serve", "--listen", "127.0.0.1:0", "--token-file", path});
    EXPECT_EQ(result.status, 2) << result.err;
    EXPECT_THAT(result.err, HasSubstr("--token-file '" + path + "'"));
    EXPECT_THAT(result.err, HasSubstr(c.reason));
    EXPECT_THAT(result.out, Not(HasSubstr("console at")));
    EXPECT_THAT(result.err, Not(HasSubstr("lab-secret")));
  }
  const RunResult missing = demo.Run(kProgram, {"serve", "--token-file", demo.File("no-such-token")});
  EXPECT_EQ(missing.status, 2) << missing.err;
  EXPECT_THAT(missing.err, HasSubstr("No such file or directory"));
  const RunResult directory = demo.Run(kProgram, {"serve", "--token-file", demo.Dir()});
  EXPECT_EQ(directory.status, 2) << directory.err;
  EXPECT_THAT(directory.err, HasSubstr("not a regular file"));
}

TEST(ServeOptionsTest, ATokenAndATokenFileTogetherAreAUsageError) {
  DemoSystem demo{kDemo};
  const std::string path = WriteTokenFile(demo, "token", "lab-secret\n", 0600);
  const RunResult result = demo.Run(kProgram, {"serve", "--token", "other", "--token-file", path});
  EXPECT_EQ(result.status, 2) << result.err;
  EXPECT_THAT(result.err, HasSubstr("--token-file"));
  EXPECT_THAT(result.out, Not(HasSubstr("console at")));
}

TEST(ServeOptionsTest, AnAddressInUseEndsWithStatus1) {
  DemoSystem demo{kDemo};
  Console first(demo);
  // Not a second listener on the same port sharing its connections.
  ChildProcess second(kProgram, {"serve", "--listen", first.HostHeader()}, demo.environment());
  const std::optional<RunResult> ended = second.FinishWithin(std::chrono::seconds(30));
  ASSERT_TRUE(ended) << "a second console listens on the same port";
  EXPECT_EQ(ended->status, 1);
  EXPECT_THAT(ended->err, HasSubstr("listening on " + first.HostHeader()));
}

// Peers that each send one more header line every second, for a minute at most, and never
// end their head.
class TricklingPeers {
 public:
  TricklingPeers(const Console& console, int count) {
    for (int i = 0; i < count; ++i) {
      peers_.push_back(console.Peer());
      peers_.back()->Send("GET /api/items HTTP/1.1\r\nHost: " + console.HostHeader() + "\r\n");
    }
    thread_ = std::thread([this] {
      std::unique_lock<std::mutex> hold(mutex_);
      for (int line = 0; line < 60 && !stopped_; ++line) {
        for (auto& peer : peers_) peer->Send("X-Line-" + std::to_string(line) + ": 1\r\n");
        stopping_.wait_for(hold, std::chrono::seconds(1), [&] { return stopped_; });
      }
    });
  }
  ~TricklingPeers() { Stop(); }
  TricklingPeers(const TricklingPeers&) = delete;
  TricklingPeers& operator=(const TricklingPeers&) = delete;

  void Stop() {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      stopped_ = true;
    }
    stopping_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  // REQUIRES: Stop() was called.
  std::vector<std::unique_ptr<RawPeer>>& peers() { return peers_; }

 private:
  std::vector<std::unique_ptr<RawPeer>> peers_;
  std::mutex mutex_;
  std::condition_variable stopping_;
  bool stopped_ = false;
  std::thread thread_;
};

// Peers without the token that trickle heads hold no thread of the console: another client
// is served meanwhile.
TEST(ServeConnectionTest, PeersThatTrickleTheirHeadsHoldUpNobody) {
  DemoSystem demo{kDemo};
  Console console(demo, {"--token", "lab-secret"});
  TricklingPeers slow(console, 45);
  std::vector<std::unique_ptr<RawPeer>> idle;
  for (int i = 0; i < 100; ++i) idle.push_back(console.Peer());
  HttpClient client(console.host(), console.port(), std::chrono::seconds(30));
  const HttpResult served = client.Get("/api/items", {{"Authorization", "Bearer lab-secret"}});
  slow.Stop();
  ASSERT_TRUE(served) << served.error();
  EXPECT_EQ(served->status, 200);
}

// Peers that trickle a head that never ends, idle ones and event streams do not hold the
// console up when it is told to stop.
TEST(ServeOptionsTest, SigtermEndsTheConsoleWithSlowIdleAndStreamingPeersConnected) {
  DemoSystem demo{kDemo};
  Console console(demo);
  TricklingPeers slow(console, 45);
  std::vector<std::unique_ptr<RawPeer>> idle;
  for (int i = 0; i < 45; ++i) idle.push_back(console.Peer());
  std::vector<std::unique_ptr<EventStream>> streams;
  for (int i = 0; i < 5; ++i) {
    streams.push_back(std::make_unique<EventStream>(console.host(), console.port()));
    ASSERT_FALSE(streams.back()->Until("hello", "").empty());
  }
  const std::optional<RunResult> ended = console.StopWithin(std::chrono::seconds(30));
  slow.Stop();
  ASSERT_TRUE(ended) << "the console did not end within the bound";
  EXPECT_EQ(ended->status, 0) << ended->err;
  for (auto& peer : slow.peers()) {
    peer->ReadToEnd(std::chrono::seconds(5));
    EXPECT_TRUE(peer->closed());
  }
}

TEST(ServeOptionsTest, BadListenAddressesAndTokensAreUsageErrors) {
  DemoSystem demo{kDemo};
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"serve", "--listen", "lab.example:80"},
           {"serve", "--listen", "127.0.0.1"},
           {"serve", "--token", ""},
           {"serve", "--origin", "lab.example"}}) {
    SCOPED_TRACE(args[2]);
    const RunResult result = demo.Run(kProgram, args);
    EXPECT_EQ(result.status, 2) << result.err;
  }
}

// Discovery from the console's host, on a lab LAN (scripts/lab): the outer test builds the
// lab and runs this program's inner test in the lab's host, where the console broadcasts.
// The inner one refuses to run anywhere else, so nothing is ever sent on the machine's own
// network; the lab is torn down when the inner run ends, however it ends.
constexpr const char* kInsideLabFilter = "ServeDiscoverInsideLab.DISABLED_*";

// The lab's instrument as discovery finds it.
const std::string kLabAddress = "10.233.0.11";
const std::string kLabName = "TCPIP0::10.233.0.11::inst0::INSTR";

TEST(ServeDiscoverTest, TheConsoleFindsALabInstrumentAndAddsIt) {
  ZU_SKIP_UNDER_EMULATION("the lab starts native daemons in network namespaces");
#if !defined(VISASYS_LAB_SCRIPT) || !defined(VISASYS_SIMINSTR_PROGRAM)
  GTEST_SKIP() << "built without zu-siminstr: no lab instruments";
#else
  if (::geteuid() != 0) GTEST_SKIP() << "the lab needs root (network namespaces)";
  if (::access("/usr/sbin/ip", X_OK) != 0 && ::access("/sbin/ip", X_OK) != 0 && ::access("/bin/ip", X_OK) != 0) {
    GTEST_SKIP() << "the lab needs ip (iproute2)";
  }
  char self[4096];
  const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(length, 0) << "cannot tell this program's path";
  const std::vector<std::string> args{"--siminstr", VISASYS_SIMINSTR_PROGRAM, "--vxi11", "1", "--",
                                      std::string(self, static_cast<size_t>(length)),
                                      "--gtest_also_run_disabled_tests", std::string("--gtest_filter=") + kInsideLabFilter};
  ChildProcess lab(VISASYS_LAB_SCRIPT, args);
  std::optional<RunResult> done = lab.FinishWithin(std::chrono::seconds(120));
  if (!done) {
    lab.Signal(SIGTERM);  // the lab tears down on it
    done = lab.FinishWithin(std::chrono::seconds(30));
    FAIL() << "the lab did not finish within 120 s";
  }
  EXPECT_EQ(done->status, 0) << done->out << done->err;
  EXPECT_THAT(done->out, HasSubstr("[  PASSED  ] 1 test")) << done->out << done->err;
#endif
}

class ServeDiscoverInsideLab : public ServeApiTest {
 protected:
  void SetUp() override {
    // Only in the host the lab made for it: its network namespace is one of the lab's.
    const char* tag = std::getenv("ZU_LAB_TAG");
    ASSERT_NE(tag, nullptr) << "runs only inside scripts/lab (ServeDiscoverTest starts it there)";
    const RunResult identified = zu::testing::Run("/bin/sh", {"-c", "ip netns identify"}, {});
    ASSERT_EQ(identified.out.rfind(std::string(tag) + "-", 0), 0u)
        << "not in a namespace of the lab " << tag << ": '" << identified.out << "'";
    ServeApiTest::SetUp();
  }
  // The lab instrument of a discovery answer, or null.
  static json Found(const json& answer) {
    for (const json& instrument : answer.value("instruments", json::array())) {
      if (instrument.value("address", "") == kLabAddress) return instrument;
    }
    return nullptr;
  }
};

TEST_F(ServeDiscoverInsideLab, DISABLED_FindsTheLabInstrumentRefusesASecondRunAndAddsIt) {
  EXPECT_EQ(Parse(Send("GET", "/api"))["features"]["discovery"], true);

  const auto found = Send("POST", "/api/discover", {{"timeoutMs", 1500}});
  ASSERT_EQ(Status(found), 200) << (found ? found->body : found.error());
  const json instrument = Found(Parse(found));
  ASSERT_FALSE(instrument.is_null()) << found->body;
  EXPECT_EQ(instrument["identification"], "Quendrix,LAB-VXI1,LV0001,1.1");
  EXPECT_EQ(instrument["suggestedName"], kLabName);
  EXPECT_EQ(instrument["protocol"], "vxi11");
  EXPECT_EQ(instrument["configured"], false);

  struct Refused {
    const char* what;
    json body;
  };
  for (const Refused& r : std::vector<Refused>{{"no time", {{"timeoutMs", 0}}},
                                               {"too long", {{"timeoutMs", 30001}}},
                                               {"a text for a time", {{"timeoutMs", "1000"}}},
                                               {"a text for mdns", {{"mdns", "yes"}}}}) {
    EXPECT_EQ(Status(Send("POST", "/api/discover", r.body)), 400) << r.what;
  }

  // One run at a time: while a long one goes on, short ones are refused. The long one tries
  // again while a short one holds the place.
  std::atomic<bool> longDone{false};
  std::thread longRun([&longDone, port = console_->port(), host = console_->host()] {
    HttpClient client(host, port);
    int status = 409;
    for (int tries = 0; tries < 1000 && status == 409; ++tries) {
      status = Status(client.Post("/api/discover", json({{"timeoutMs", 2000}}).dump(), "application/json"));
    }
    EXPECT_EQ(status, 200);
    longDone = true;
  });
  bool refused = false;
  for (int tries = 0; tries < 100000 && !refused && !longDone; ++tries) {
    const auto again = Send("POST", "/api/discover", {{"timeoutMs", 1}});
    refused = Status(again) == 409;
    if (refused) {
      EXPECT_EQ(Parse(again)["error"]["codeName"], "VQ_E_ALREADY_IN_USE");
    }
  }
  longRun.join();
  EXPECT_TRUE(refused) << "a second run was never refused while the first went on";

  // Added through the route the page uses for LAN instruments, it is known as configured.
  const auto added = Send("POST", "/api/tcpip", {{"host", kLabAddress}, {"device", "inst0"}, {"alias", "labvxi"}});
  ASSERT_EQ(Status(added), 201) << added->body;
  EXPECT_EQ(Status(Send("GET", "/api/items/labvxi")), 200);
  const json again = Found(Parse(Send("POST", "/api/discover", {{"timeoutMs", 1500}})));
  EXPECT_EQ(again.value("configured", false), true) << again.dump();
  EXPECT_EQ(again.value("configuredAs", ""), kLabName);
}

}  // namespace
}  // namespace visasys::testing
