// zu-siminstr: its description reader (the README's example included), the SCPI answers
// of a simulated instrument, and the program itself with test clients on TCP and on a pty.
#include <arpa/inet.h>
#include <fcntl.h>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "foundation/testing/FileContents.h"
#include "foundation/testing/LoopbackListener.h"
#include "foundation/testing/ServerProcess.h"
#include "foundation/testing/TempDir.h"
#include "kit/UniqueFd.h"
#include "tools/siminstr/InstrumentDescription.h"
#include "tools/siminstr/EventLoop.h"
#include "tools/siminstr/RequestLog.h"
#include "tools/siminstr/ScpiDevice.h"
#include "tools/siminstr/SimInstrTestClient.h"
#include "tools/siminstr/Sockets.h"
#include "tools/siminstr/StreamEndpoints.h"
#include "tools/siminstr/Vxi11Endpoint.h"

namespace siminstr {
namespace {

using zu::testing::ServerProcess;
using zu::testing::TempDir;

// The first ```yaml block of the README.
std::string ReadmeExample() {
  const std::string readme = zu::testing::ReadFile(SIMINSTR_README);
  const size_t begin = readme.find("```yaml\n");
  // The opening fence and its newline are 8 characters, so begin + 8 is where the YAML starts.
  // Without a fence begin is npos and begin + 8 wraps round to 7; the search still runs, and the
  // check below rejects the result before it is used.
  const size_t end = readme.find("```", begin + 8);
  if (begin == std::string::npos || end == std::string::npos) return "";
  return readme.substr(begin + 8, end - begin - 8);
}

TEST(InstrumentDescriptions, TheReadmeExampleReadsAsItSays) {
  const std::vector<InstrumentDescription> instruments = ReadInstrumentDescriptions(ReadmeExample());
  // An assertion rather than an expectation, since the lines below index up to instruments[2].
  ASSERT_EQ(instruments.size(), 3u);
  EXPECT_EQ(instruments[0].name, "dmm");
  EXPECT_EQ(instruments[0].transport, Transport::kTcp);
  EXPECT_EQ(instruments[0].port, 5025);
  ASSERT_EQ(instruments[0].dialogues.size(), 2u);
  EXPECT_EQ(instruments[0].dialogues[0].response, std::optional<std::string>("+1.23456E+00"));
  // A dialogue without a response reads as nullopt, which is how a command that gets no answer is
  // told from a query.
  EXPECT_EQ(instruments[0].dialogues[1].response, std::nullopt);
  EXPECT_EQ(instruments[1].transport, Transport::kPty);
  EXPECT_EQ(instruments[1].link, "/tmp/bench/psu");
  EXPECT_EQ(instruments[1].error, std::optional<std::string>("ERROR"));
  EXPECT_EQ(instruments[2].transport, Transport::kVxi11);
  EXPECT_EQ(instruments[2].address, "127.0.0.1");
  EXPECT_EQ(instruments[2].maxRecvSize, 4096u);
  EXPECT_EQ(instruments[2].portmapperPort, 111);
}

TEST(InstrumentDescriptions, ADescriptionItCannotUseIsRefusedWithTheReasonAndLine) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"instruments: []\n", "at least one instrument"},
      {"resources: {}\n", "line 1: unknown key resources"},
      {"devices: {}\n", "at least one instrument"},
      {"instruments:\n  - name: a\n", "serve (tcp, pty, vxi11 or hislip) is missing"},
      {"instruments:\n  - {name: a, serve: usb}\n", "serve must be tcp, pty, vxi11 or hislip"},
      {"instruments:\n  - {serve: tcp}\n", "needs a name"},
      {"instruments:\n  - {name: a, serve: tcp, port: 70000}\n", "port must be a number from 0 to 65535"},
      {"instruments:\n  - {name: a, serve: tcp, port: -1}\n", "port must be a number"},
      {"instruments:\n  - {name: a, serve: tcp, colour: red}\n", "unknown key colour"},
      {"instruments:\n  - {name: a, serve: pty}\n", "needs a link path"},
      {"instruments:\n  - {name: a, serve: tcp, link: /tmp/x}\n", "link does not apply to serve: tcp"},
      {"instruments:\n  - {name: a, serve: tcp, device: inst0}\n", "device does not apply"},
      {"instruments:\n  - {name: a, serve: vxi11, max_recv_size: 4}\n", "at least 16"},
      {"instruments:\n  - {name: a, serve: tcp}\n  - {name: a, serve: tcp}\n", "line 3: two instruments are named a"},
      {"instruments:\n  - {name: a, serve: vxi11}\n  - {name: b, serve: vxi11}\n", "one VXI-11 instrument per address"},
      {"instruments:\n  - {name: a, serve: pty, link: /t/l}\n  - {name: b, serve: pty, link: /t/l}\n",
       "another instrument has the link"},
      {"instruments:\n  - name: a\n    serve: tcp\n    dialogues: [{r: x}]\n", "needs a query q"},
      {"instruments:\n  - name: a\n    serve: tcp\n    dialogues: [{q: x, answer: y}]\n", "not answer"},
      {"instruments:\n  - name: a\n    serve: tcp\n    dialogues: {q: x}\n", "dialogues must be a list"},
      {"instruments: [\n", "line "},
  };
  for (const auto& [yaml, reason] : cases) {
    SCOPED_TRACE(yaml);
    try {
      ReadInstrumentDescriptions(yaml);
      // Reached only when nothing was thrown. It records the failure without leaving the loop, so
      // the remaining cases still run.
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(reason), std::string::npos) << e.what();
    }
  }
}

// One device takes all the steps in order, because each answer depends on what the earlier
// messages left behind. The two unknown headers queue one -113 each; the next two error queries
// take them out and the one after finds the queue empty. The event status register holds 32
// (command error) until *ESR? reads and clears it.
TEST(ScpiDeviceAnswers, DialoguesCommonCommandsAndTheErrorQueue) {
  InstrumentDescription instrument;
  instrument.idn = "Q,M,S,1";
  instrument.dialogues = {{"MEAS:VOLT?", std::string("+1.0")}, {"*IDN?", std::string("overridden")}, {"OUTP ON", std::nullopt}};
  ScpiDevice device(instrument);
  const std::vector<std::pair<std::string, std::optional<std::string>>> steps = {
      {"  meas:volt?  ", "+1.0"},  // case and outer blanks do not matter
      {"*IDN?", "overridden"},     // a dialogue before the common command
      {"OUTP ON", std::nullopt},
      {"*ESR?", "0"},
      {"SYST:ERR?", "0,\"No error\""},
      {"NO:SUCH?", std::nullopt},
      {"*STB?", "32"},
      {"NO:SUCH:COMMAND", std::nullopt},
      {":SYSTEM:ERROR:NEXT?", "-113,\"Undefined header\""},
      {"syst:err?", "-113,\"Undefined header\""},
      {"SYST:ERR?", "0,\"No error\""},
      {"*ESR?", "32"},
      {"*ESR?", "0"},  // read and cleared
      {"*OPC?", "1"},
  };
  for (const auto& [message, answer] : steps) {
    std::string note;
    EXPECT_EQ(device.Handle(message, &note), answer) << message;
  }
  // The event register has been read and the queue emptied by now, so the 32 that *STB? reported
  // is gone and only 0x10, message available, is left for the argument true.
  EXPECT_EQ(device.StatusByte(true), 0x10);
}

// Fills the queue past its end and reads it back to find where it stops: index 8 still holds an
// ordinary -113, the tenth entry at index 9 is -350 in place of the errors that did not fit, and
// index 10 finds the queue empty.
TEST(ScpiDeviceAnswers, TheErrorQueueOverflowsAsScpiSaysAndAnErrorAnswerIsGiven) {
  InstrumentDescription instrument;
  instrument.error = "ERROR";
  ScpiDevice device(instrument);
  std::string note;
  EXPECT_EQ(device.Handle("WHAT?", &note), std::optional<std::string>("ERROR"));
  EXPECT_EQ(device.Handle("WHAT", &note), std::nullopt);  // a command gets no answer
  // With the command above this makes at least 21 errors, about twice what the queue keeps.
  for (int i = 0; i < 20; ++i) device.Handle("WHAT", &note);
  std::vector<std::string> queue;
  // Twelve reads go past the ten entries. The dereference relies on SYST:ERR? giving an answer
  // even when no error is queued.
  for (int i = 0; i < 12; ++i) queue.push_back(*device.Handle("SYST:ERR?", &note));
  EXPECT_EQ(queue[8], "-113,\"Undefined header\"");
  EXPECT_EQ(queue[9], "-350,\"Queue overflow\"");
  EXPECT_EQ(queue[10], "0,\"No error\"");
  EXPECT_EQ(device.Handle("*CLS", &note), std::nullopt);
  // *CLS has cleared the event register, so its summary bit is gone, and the argument false leaves
  // out 0x10.
  EXPECT_EQ(device.StatusByte(false), 0x00);
}

using testclient::ReadLine;
using testclient::SendText;
// The descriptor is invalid when the connection fails, which the TCP test uses to show that a
// stopped program no longer listens.
kit::UniqueFd Connect(uint16_t port) { return testclient::ConnectLoopback(port); }

// Runs the real program on a description in a temporary directory. GoogleTest builds a new fixture
// object for each test, so tests do not share a description, log or link. Several calls of Start
// within one test do share the directory, and each call overwrites the description of the one
// before.
class SimInstrProgram : public ::testing::Test {
 protected:
  // After a successful start, lines holds one line per instrument and then "ready"; the failure
  // test expects it empty when the program gives up. Start itself reports neither case, so a test
  // must check lines before it uses them.
  std::unique_ptr<ServerProcess> Start(const std::string& yaml, std::vector<std::string>* lines) {
    const std::string path = dir_.path() + "/instruments.yaml";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the program is started to read it.
    std::ofstream(path) << yaml;
    auto server = std::make_unique<ServerProcess>(SIMINSTR_PROGRAM, std::vector<std::string>{path, "--log", log()},
                                                  errPath());
    *lines = server->LinesUntil("ready");
    return server;
  }
  std::string log() const { return dir_.path() + "/requests.log"; }
  std::string errPath() const { return dir_.path() + "/stderr"; }

  TempDir dir_;
};

TEST_F(SimInstrProgram, AnswersOverTcpToSeveralClientsAndLogsEachRequest) {
  std::vector<std::string> lines;
  auto server = Start("instruments:\n"
                      "  - name: dmm\n"
                      "    serve: tcp\n"
                      "    idn: Quendrix,DM3058,SN1,1.0\n"
                      "    dialogues: [{q: 'MEAS:VOLT?', r: '+1.25'}]\n",
                      &lines);
  // One instrument line and "ready". If the count is wrong, the program's own standard error is
  // shown as the reason.
  ASSERT_EQ(lines.size(), 2u) << zu::testing::ReadFileOr(errPath(), "");
  const std::string prefix = "instrument dmm tcp 127.0.0.1 ";
  ASSERT_EQ(lines[0].rfind(prefix, 0), 0u) << lines[0];
  const std::string portText = lines[0].substr(prefix.size());
  // std::stoi throws on text that does not start with a number, so the text is checked first. The
  // description names no port, which makes this line the only source of it.
  ASSERT_TRUE(!portText.empty() && portText.find_first_not_of("0123456789") == std::string::npos) << lines[0];
  const uint16_t port = static_cast<uint16_t>(std::stoi(portText));
  kit::UniqueFd firstConnection = Connect(port), secondConnection = Connect(port);
  const int first = firstConnection.get(), second = secondConnection.get();
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  std::string pendingFirst, pendingSecond;
  SendText(first, "*ID");  // a message in two pieces
  // Sent between the two halves of the first client's message, so the halves join up only if
  // partial input is kept per connection. The lower case and the carriage return must not matter
  // either.
  SendText(second, "meas:volt?\r\n");
  SendText(first, "N?\n");
  EXPECT_EQ(ReadLine(first, &pendingFirst), "Quendrix,DM3058,SN1,1.0\n");
  EXPECT_EQ(ReadLine(second, &pendingSecond), "+1.25\n");
  // An unknown query gets no answer; the error queue tells why.
  SendText(first, "NO:SUCH?\nSYST:ERR?\n");
  // Both messages went out in one write. Had the unknown query been answered, that answer would be
  // the line read here.
  EXPECT_EQ(ReadLine(first, &pendingFirst), "-113,\"Undefined header\"\n");
  firstConnection.Reset();
  secondConnection.Reset();
  EXPECT_EQ(server->Stop(SIGTERM), 0);
  // Read only after the program has exited, so no request line is still to be written.
  const std::string requests = zu::testing::ReadFileOr(log(), "");
  EXPECT_NE(requests.find("dmm tcp 127.0.0.1:"), std::string::npos) << requests;
  // The match starts after the client's port, which the system picked. The message sent in two
  // pieces must be logged as one request.
  EXPECT_NE(requests.find(": \"*IDN?\" -> \"Quendrix,DM3058,SN1,1.0\" (common command)\n"), std::string::npos);
  EXPECT_NE(requests.find(": \"meas:volt?\" -> \"+1.25\" (dialogue)\n"), std::string::npos);
  EXPECT_NE(requests.find(": \"NO:SUCH?\" -> no answer (unknown: -113,\"Undefined header\")\n"), std::string::npos);
  // Stopped means gone: nothing listens there any more.
  EXPECT_FALSE(Connect(port).valid());
}

TEST_F(SimInstrProgram, AnswersOnAPtyUnderItsLinkAndRemovesTheLinkWhenStopped) {
  // Either signal has to end the program by way of the endpoint's destructor, which removes the
  // link. A process killed outright by the signal would leave the link behind and would not exit
  // with 0.
  for (int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    const std::string link = dir_.path() + "/psu";
    std::vector<std::string> lines;
    auto server = Start("instruments:\n"
                        "  - name: psu\n"
                        "    serve: pty\n"
                        "    link: " + link + "\n"
                        "    dialogues: [{q: 'MEAS:CURR?', r: '0.250'}]\n"
                        "    error: ERROR\n",
                        &lines);
    ASSERT_EQ(lines.size(), 2u) << zu::testing::ReadFileOr(errPath(), "");
    // The terminal's number differs from run to run, so only the text up to it is compared.
    EXPECT_EQ(lines[0].rfind("instrument psu pty " + link + " /dev/pts/", 0), 0u) << lines[0];
    // O_NOCTTY keeps this terminal from becoming the controlling terminal of the test process.
    kit::UniqueFd lineEnd(::open(link.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    const int line = lineEnd.get();
    ASSERT_GE(line, 0) << link;
    std::string pending;
    // Three messages in one write are answered separately and in order: the dialogue's response,
    // the default identity because the description has no idn, and the error text for the unknown
    // query.
    SendText(line, "MEAS:CURR?\n*IDN?\nBAD?\n");
    EXPECT_EQ(ReadLine(line, &pending), "0.250\n");
    EXPECT_EQ(ReadLine(line, &pending), "zu-visa,zu-siminstr,0,1.0\n");
    EXPECT_EQ(ReadLine(line, &pending), "ERROR\n");
    lineEnd.Reset();
    EXPECT_EQ(server->Stop(signal), 0);
    EXPECT_FALSE(zu::testing::FileExists(link)) << "the link outlived the instrument";
  }
}

TEST_F(SimInstrProgram, WhatItCannotServeEndsItWithTheReason) {
  // A port that is taken.
  auto taken = std::make_unique<zu::testing::LoopbackListener>(1);
  const std::string takenPort = std::to_string(taken->port());
  // The documentation address is matched by the address alone because the reason depends on where
  // the test runs: on the machine's own network it is refused as not loopback, while in a separate
  // namespace the bind fails. Both messages name the address. The pty case uses the test directory
  // itself as the link path, so lstat finds a directory there.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"instruments:\n  - {name: a, serve: tcp, port: " + takenPort + "}\n", "cannot listen on 127.0.0.1 port " + takenPort},
      // 192.0.2.1 is a documentation address: never on loopback.
      {"instruments:\n  - {name: a, serve: tcp, address: 192.0.2.1}\n", "192.0.2.1"},
      {"instruments:\n  - {name: a, serve: tcp, address: dmm.lab}\n", "not a numeric IPv4 or IPv6 address"},
      {"instruments:\n  - {name: a, serve: pty, link: " + dir_.path() + "}\n", "exists and is not a symbolic link"},
      {"instruments:\n  - name: a\n    serve: tcp\n    bogus: 1\n", "line 4: unknown key bogus"},
  };
  for (const auto& [yaml, reason] : cases) {
    SCOPED_TRACE(yaml);
    ::unlink(errPath().c_str());
    std::vector<std::string> lines;
    auto server = Start(yaml, &lines);
    EXPECT_TRUE(lines.empty());
    // No signal is sent here: the program has to end by itself, with the status for a failed
    // description or endpoint.
    EXPECT_EQ(server->Wait(), 1);
    // The file was unlinked before this round's start, so a reason left by an earlier case cannot
    // satisfy the check.
    const std::string err = zu::testing::ReadFileOr(errPath(), "");
    EXPECT_NE(err.find(reason), std::string::npos) << err;
  }
  taken.reset();
  // A description file that does not exist counts as a failed description, with status 1 as well.
  ServerProcess missing(SIMINSTR_PROGRAM, {dir_.path() + "/no-such.yaml"}, errPath());
  EXPECT_EQ(missing.Wait(), 1);
  ServerProcess help(SIMINSTR_PROGRAM, {"--help"});
  EXPECT_EQ(help.Wait(), 0);
}

// The endpoints served in this process, on a thread of their own, so that the test can look
// at the very sockets they accept.
class InProcessEndpoints {
 public:
  InProcessEndpoints() {
    tcpInstrument_.name = "dmm";
    vxi11Instrument_.name = "scope";
    vxi11Instrument_.transport = Transport::kVxi11;
    // With port 0 the system picks a free port, which portmapperPort() then reports. The usual
    // port 111 needs privileges and may already be taken by the machine's own portmapper.
    vxi11Instrument_.portmapperPort = 0;
    if (::pipe2(stop_, O_CLOEXEC) != 0) throw std::runtime_error("pipe2");
    // The TCP listener is registered with loop_ here, before the thread that runs the loop exists,
    // so the two do not touch it at the same time.
    tcp_.Start();
    vxi11_.Start();
    log_.OpenFile("/dev/null");
    // Started last, so that the thread finds everything it uses set up. If an earlier step throws,
    // no thread is running yet; destroying a std::thread that is still joinable would end the
    // process.
    thread_ = std::thread([this] { loop_.Run(stop_[0]); });
  }
  ~InProcessEndpoints() {
    const char byte = 0;
    // This byte makes stop_[0] readable, the signal for the loop to return. If it cannot be
    // written the join below would wait for ever, hence the terminate.
    if (::write(stop_[1], &byte, 1) != 1) std::terminate();
    // The join comes before the pipe is closed and before the members are destroyed, because the
    // running loop uses both.
    thread_.join();
    ::close(stop_[0]);
    ::close(stop_[1]);
  }
  uint16_t tcpPort() const { return tcp_.port(); }
  uint16_t corePort() const { return vxi11_.corePort(); }
  uint16_t portmapperPort() const { return vxi11_.portmapperPort(); }

 private:
  // The order of these members matters. Each endpoint holds references to a device, the log and,
  // for TCP, the loop, so those are declared first. Destruction runs backwards, which keeps loop_
  // alive while TcpEndpoint's destructor unwatches its descriptors.
  InstrumentDescription tcpInstrument_, vxi11Instrument_;
  ScpiDevice tcpDevice_{tcpInstrument_}, vxi11Device_{vxi11Instrument_};
  RequestLog log_;
  EventLoop loop_;
  TcpEndpoint tcp_{tcpDevice_, loop_, log_};
  Vxi11Endpoint vxi11_{vxi11Device_, log_};
  int stop_[2] = {-1, -1};
  std::thread thread_;
};

// The local or the peer address of an IPv4 socket. Port 0 stands for failure, such as a descriptor
// that is no socket or is not connected; a connected client's port is not 0, so such a result
// matches none.
sockaddr_in Address(int fd, bool peer) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  const int rc = peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length)
                      : ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  if (rc != 0) address.sin_port = 0;
  return address;
}

// TCP_NODELAY of this process's socket that is the other end of client: 1, 0, or -1 when there
// is none.
int NoDelayOfOtherEnd(int client) {
  const sockaddr_in clientLocal = Address(client, false);
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  int result = -1;
  while (const dirent* entry = ::readdir(dir)) {
    const int fd = std::atoi(entry->d_name);
    // The entries "." and ".." become 0 in atoi and are skipped along with the standard streams.
    // The descriptor that reads this directory is listed too.
    if (fd <= 2 || fd == client || fd == ::dirfd(dir)) continue;
    const sockaddr_in peer = Address(fd, true);
    if (peer.sin_port != clientLocal.sin_port || peer.sin_addr.s_addr != clientLocal.sin_addr.s_addr) continue;
    int on = 0;
    socklen_t length = sizeof on;
    if (::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, &length) == 0) result = on != 0 ? 1 : 0;
  }
  ::closedir(dir);
  return result;
}

// An ONC RPC call of NULLPROC (no arguments) to program/version, in one record.
std::string NullCall(uint32_t program, uint32_t version) {
  std::string out;
  // The first word is the record mark: the top bit says last fragment, and 40 is the length of the
  // ten words after it. Then come the transaction id, 0 for a call, RPC version 2, the program,
  // its version, procedure 0, and an empty credential and verifier of two words each.
  for (uint32_t word : {0x80000000u | 40u, 0x1234u, 0u, 2u, program, version, 0u, 0u, 0u, 0u, 0u}) {
    // Most significant byte first, as XDR requires: 0x1234 goes out as 00 00 12 34.
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(word >> shift));
  }
  return out;
}

// An answer or RPC reply goes out at once, not after the client's delayed acknowledgement of
// the one before: every connection the instrument accepts has TCP_NODELAY.
TEST(SimInstrSockets, EveryAcceptedConnectionHasNoDelay) {
  InProcessEndpoints endpoints;
  // The 28 bytes expected from the RPC cases are seven words of four: one each for the record
  // mark, transaction id, REPLY, accepted and success, and two for the empty verifier.
  struct Case {
    const char* what;
    uint16_t port;
    std::string request;
    size_t answerBytes;  // read before looking, so that the connection has been accepted
  } cases[] = {
      {"SCPI over TCP", endpoints.tcpPort(), "*IDN?\n", std::string("zu-visa,zu-siminstr,0,1.0\n").size()},
      // A reply to NULLPROC: record mark, xid, REPLY, accepted, verifier, success.
      {"the VXI-11 core channel", endpoints.corePort(), NullCall(kCoreProgram, kCoreVersion), 28},
      {"the portmapper over TCP", endpoints.portmapperPort(), NullCall(kPortmapperProgram, kPortmapperVersion), 28},
  };
  for (const Case& c : cases) {
    // A connection can succeed while it still waits in the listener's backlog, when no accepted
    // descriptor exists to inspect. That is why the answer is read first.
    kit::UniqueFd client = Connect(c.port);
    ASSERT_TRUE(client) << c.what;
    SendText(client.get(), c.request);
    std::string answer;
    // TCP may deliver the answer in pieces, so reads go on until the full length has come; each
    // wait is limited to five seconds.
    while (answer.size() < c.answerBytes) {
      pollfd p{client.get(), POLLIN, 0};
      ASSERT_EQ(::poll(&p, 1, 5000), 1) << c.what << ": no answer";
      char chunk[256];
      const ssize_t got = ::recv(client.get(), chunk, sizeof chunk, 0);
      ASSERT_GT(got, 0) << c.what;
      answer.append(chunk, static_cast<size_t>(got));
    }
    EXPECT_EQ(NoDelayOfOtherEnd(client.get()), 1) << c.what;
  }
}

}  // namespace
}  // namespace siminstr
