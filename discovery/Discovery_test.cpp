// The discovery library: replies judged strictly, names compared as VISA compares them,
// sightings merged per address; and whole runs against real peers on loopback addresses
// of a network namespace of the test's own: zu-siminstr's VXI-11 instruments and raw SCPI
// socket, a portmapper answering garbage, one whose core channel never answers.
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <arpa/inet.h>

#include <fstream>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "discovery/Discovery.h"
#include "discovery/Identification.h"
#include "discovery/OncRpc.h"
#include "foundation/testing/LoopbackListener.h"
#include "foundation/testing/NetworkNamespace.h"
#include "foundation/testing/ServerProcess.h"
#include "foundation/testing/TempDir.h"
#include "kit/ProgramSystemCalls.h"
#include "kit/UniqueFd.h"
#include "kit/testing/ProgramFaults.h"
#include "protocol/HislipMessage.h"

namespace zu::discovery {
namespace {

// Builds an RPC message by hand as big-endian 32-bit words, the xid first. After it, {1, 0, 0, 0,
// 0, 40213} reads as: a reply, accepted, verifier flavour 0, verifier length 0, call succeeded,
// port 40213. Changing one word thus spoils one field.
Bytes Reply(uint32_t xid, std::vector<uint32_t> words) {
  XdrWriter out;
  out.U32(xid);
  for (uint32_t word : words) out.U32(word);
  return out.bytes();
}

// Each refused case breaks the reply at a different field, and the expected reason shows which
// check caught it. The second accepted case carries an 8-byte verifier: its two words must be
// skipped before the status 0 and the port 1024 are read, so a parser with fixed offsets fails
// here.
TEST(PortmapperReplyTest, OnlyAnAcceptedReplyToTheCallGivesAPort) {
  constexpr uint32_t xid = 0x1234;
  struct Case {
    const char* what;
    Bytes message;
    int port;             // -1: none
    const char* problem;  // part of the reason
  } cases[] = {
      {"accepted, port 40213", Reply(xid, {1, 0, 0, 0, 0, 40213}), 40213, ""},
      {"accepted with a verifier body", Reply(xid, {1, 0, 1, 8, 0xAAAA, 0xBBBB, 0, 1024}), 1024, ""},
      {"another call's reply", Reply(xid + 1, {1, 0, 0, 0, 0, 40213}), -1, "another call"},
      {"a call, not a reply", Reply(xid, {0, 2, 100000, 2, 3}), -1, "not an RPC reply"},
      {"denied", Reply(xid, {1, 1, 0, 2, 2}), -1, "denied"},
      {"program unavailable", Reply(xid, {1, 0, 0, 0, 1}), -1, "program unavailable"},
      {"port 0: no core channel", Reply(xid, {1, 0, 0, 0, 0, 0}), -1, "port 0"},
      {"port beyond 65535", Reply(xid, {1, 0, 0, 0, 0, 70000}), -1, "out of range"},
      {"no port", Reply(xid, {1, 0, 0, 0, 0}), -1, "one port"},
      {"a word too many", Reply(xid, {1, 0, 0, 0, 0, 111, 7}), -1, "one port"},
      {"verifier longer than the message", Reply(xid, {1, 0, 1, 400}), -1, "cut short"},
      {"three bytes", Bytes{0, 0, 1}, -1, "too short"},
  };
  for (const Case& c : cases) {
    std::string problem;
    const auto port = ParseGetPortReply(c.message.data(), c.message.size(), xid, problem);
    // -1 lies outside the range of a port, so a parser that handed back port 0 as a result could
    // not pass for one that found none.
    EXPECT_EQ(port ? static_cast<int>(*port) : -1, c.port) << c.what;
    EXPECT_NE(problem.find(c.problem), std::string::npos) << c.what << ": " << problem;
  }
}

// Sets the fields that merging reads. Instance, host name and TXT records keep their defaults, as
// no assertion on merged instruments looks at them.
Sighting Seen(const std::string& address, Protocol protocol, uint16_t port, const std::string& via,
             const std::string& identification = "") {
  Sighting sighting;
  sighting.address = address;
  sighting.protocol = protocol;
  sighting.port = port;
  sighting.via = via;
  sighting.identification = identification;
  return sighting;
}

TEST(FoundInstrumentTest, NamesAreComparedAsVisaDoes) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"TCPIP0::10.0.0.5::inst0::INSTR", "tcpip0::10.0.0.5::INST0::instr", true},
      {"TCPIP0::10.0.0.5::inst0::INSTR", "TCPIP::10.0.0.5::INSTR", true},
      {"TCPIP0::10.0.0.5::inst0::INSTR", "TCPIP0::10.0.0.5::INSTR", true},
      {"TCPIP0::Bench.local::5025::SOCKET", "TCPIP::bench.LOCAL::5025::socket", true},
      {"TCPIP0::10.0.0.5::inst0::INSTR", "TCPIP0::10.0.0.5::inst1::INSTR", false},
      {"TCPIP0::10.0.0.5::inst0::INSTR", "TCPIP1::10.0.0.5::inst0::INSTR", false},
      {"TCPIP0::10.0.0.5::5025::SOCKET", "TCPIP0::10.0.0.5::5026::SOCKET", false},
      {"TCPIP0::10.0.0.5::inst0::INSTR", "TCPIP0::10.0.0.50::inst0::INSTR", false},
  };
  // The table holds both equal and unequal pairs, because a form that dropped too much, such as
  // the board number or the device name, would satisfy all the equal ones.
  for (const Case& c : cases) {
    EXPECT_EQ(ComparableName(c.a) == ComparableName(c.b), c.same) << c.a << " / " << c.b;
  }
  std::vector<FoundInstrument> found = MergeByAddress(
      {Seen("10.0.0.5", Protocol::kVxi11, 0, "portmapper"), Seen("10.0.0.6", Protocol::kScpiRaw, 5025, "_scpi-raw._tcp")});
  MarkConfigured(found, {"GPIB0::5::INSTR", "tcpip::10.0.0.5::instr", "TCPIP0::10.0.0.6::5026::SOCKET"});
  ASSERT_EQ(found.size(), 2u);
  EXPECT_TRUE(found[0].configured);
  // The configured spelling is kept as it was given; the comparable form serves the comparison
  // alone.
  EXPECT_EQ(found[0].configuredAs, "tcpip::10.0.0.5::instr");
  EXPECT_FALSE(found[1].configured);
}

TEST(FoundInstrumentTest, OneInstrumentPerAddressNamedByItsPreferredProtocol) {
  const Sighting raw = Seen("10.0.0.9", Protocol::kScpiRaw, 5025, "_scpi-raw._tcp", "Maker,Raw,1,1");
  const Sighting vxi = Seen("10.0.0.9", Protocol::kVxi11, 40001, "portmapper", "Maker,Core,1,1");
  const Sighting quietVxi = Seen("10.0.0.10", Protocol::kVxi11, 40002, "portmapper");
  const Sighting loudRaw = Seen("10.0.0.10", Protocol::kScpiRaw, 5025, "_scpi-raw._tcp", "Maker,Socket,2,2");
  const Sighting hislip = Seen("10.0.0.2", Protocol::kHislip, 4880, "_hislip._tcp");
  const std::vector<FoundInstrument> found = MergeByAddress({raw, quietVxi, vxi, hislip, loudRaw});
  ASSERT_EQ(found.size(), 3u);
  // In numeric address order, not by text (10.0.0.10 after 10.0.0.9).
  EXPECT_EQ(found[0].address, "10.0.0.2");
  EXPECT_EQ(found[0].suggestedName, "TCPIP0::10.0.0.2::hislip0::INSTR");
  EXPECT_EQ(found[1].address, "10.0.0.9");
  EXPECT_EQ(found[1].suggestedName, "TCPIP0::10.0.0.9::inst0::INSTR");
  EXPECT_EQ(found[1].identification, "Maker,Core,1,1");
  // The sighting that lost the choice of name is kept in the list, not dropped.
  EXPECT_EQ(found[1].sightings.size(), 2u);
  EXPECT_EQ(found[2].suggestedName, "TCPIP0::10.0.0.10::inst0::INSTR");
  // The core channel said nothing; the socket's answer identifies the instrument.
  EXPECT_EQ(found[2].identification, "Maker,Socket,2,2");
  EXPECT_EQ(SuggestedName(Protocol::kScpiRaw, "10.0.0.9", 5025), "TCPIP0::10.0.0.9::5025::SOCKET");
}

// ---- runs against real peers ----

// A UDP portmapper of the test's own on ADDRESS:111, answering each datagram with what
// `answer` makes of it, on a thread joined at the end.
class FakePortmapper {
 public:
  // The socket is bound before the constructor returns, so a datagram sent right afterwards waits
  // in its queue even if the thread has not run yet. Ports below 1024 normally need a privilege to
  // bind, which is one reason for running inside a namespace.
  FakePortmapper(const std::string& address, std::function<Bytes(const Bytes&)> answer) : answer_(std::move(answer)) {
    fd_.Reset(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(111);
    ::inet_pton(AF_INET, address.c_str(), &local.sin_addr);
    // Throwing here is still simple: the thread has not started, and a constructor that throws
    // runs no destructor of its class, so nothing tries to join it.
    if (!fd_ || ::bind(fd_.get(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
      throw std::runtime_error("cannot bind the fake portmapper to " + address);
    }
    stop_.Reset(::eventfd(0, EFD_CLOEXEC));
    // Started last, since Serve uses both descriptors and the answer function at once. The thread
    // holds `this`, so the object has to stay where it was built until the destructor has joined
    // it.
    thread_ = std::thread([this] { Serve(); });
  }
  // Writing to the eventfd makes it readable, which wakes the poll in Serve. If that write failed,
  // the join would wait for ever, hence the abort. The join comes before the members go, so the
  // descriptors stay open as long as the thread can use them.
  ~FakePortmapper() {
    const uint64_t one = 1;
    if (::write(stop_.get(), &one, sizeof one) != sizeof one) std::abort();
    thread_.join();
  }

 private:
  void Serve() {
    for (;;) {
      pollfd fds[2] = {{fd_.get(), POLLIN, 0}, {stop_.get(), POLLIN, 0}};
      // A failed poll, for instance one interrupted by a signal, is simply tried again; its
      // revents are not looked at.
      if (::poll(fds, 2, -1) < 0) continue;
      // The stop signal is looked at before the socket, so datagrams still queued cannot delay the
      // end.
      if (fds[1].revents != 0) return;
      uint8_t datagram[2048];
      sockaddr_in peer{};
      socklen_t length = sizeof peer;
      const ssize_t got = ::recvfrom(fd_.get(), datagram, sizeof datagram, 0, reinterpret_cast<sockaddr*>(&peer), &length);
      if (got <= 0) continue;
      // Runs on the serving thread, so whatever `answer` captures by reference must outlive this
      // object. The reply goes out through the bound socket and so carries the address the caller
      // asked.
      const Bytes reply = answer_(Bytes(datagram, datagram + got));
      ::sendto(fd_.get(), reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&peer), length);
    }
  }
  std::function<Bytes(const Bytes&)> answer_;
  kit::UniqueFd fd_;
  kit::UniqueFd stop_;
  std::thread thread_;
};

// A TCP listener that takes connections (into its backlog) and never says a word.
struct MuteListener : zu::testing::LoopbackListener {
  // The kernel completes the TCP handshake for a connection in the backlog, so a client's connect
  // succeeds and it is the wait for the first answer that runs into the deadline.
  explicit MuteListener(const std::string& address) : LoopbackListener(16, address) {}
};

// The inode number behind a /proc ns entry identifies the namespace: two threads in the same one
// see the same number. 0 means it could not be read.
ino_t NetworkNamespaceOf(const char* path) {
  struct stat status {};
  return ::stat(path, &status) == 0 ? status.st_ino : 0;
}

// Every run happens in a network namespace of the test's own: nothing leaves it.
class DiscoveryRunTest : public ::testing::Test {
 protected:
  // Refuses to go on unless the thread has really changed namespace, because the tests bind port
  // 111 and send to peers. The old inode is read before the namespace is made, or there would be
  // nothing to compare with. The paths use thread-self since a namespace belongs to a thread, not
  // to the whole process.
  void SetUp() override {
    machine_ = NetworkNamespaceOf("/proc/thread-self/ns/net");
    ns_ = std::make_unique<zu::testing::NetworkNamespace>();
    // Where no namespace can be made the test is skipped, not failed; the skip also returns from
    // SetUp, so the checks below run only with a namespace in hand.
    if (!ns_->available()) GTEST_SKIP() << ns_->whyNot();
    const ino_t now = NetworkNamespaceOf("/proc/thread-self/ns/net");
    const ino_t init = NetworkNamespaceOf("/proc/1/ns/net");  // 0 where a container hides it
    ASSERT_TRUE(now != 0 && now != machine_ && now != init)
        << "refusing to run: this thread is not in the network namespace the test made";
  }
  // Called after the test body has returned, so the servers, portmappers and listeners that are
  // its locals are gone before the namespace object is.
  void TearDown() override { ns_.reset(); }

  // zu-siminstr serving `yaml`, up to its ready line.
  std::unique_ptr<zu::testing::ServerProcess> SimInstr(const std::string& yaml) {
    // The counter gives each server of a test its own file, instruments-1.yaml, then
    // instruments-2.yaml, so a second start does not overwrite what the first was given.
    const std::string file = dir_.File("instruments-" + std::to_string(++files_) + ".yaml");
    // The stream is a temporary, closed and flushed at the end of this statement, so the file is
    // complete before the server starts.
    std::ofstream(file) << yaml;
    auto server = std::make_unique<zu::testing::ServerProcess>(DISCOVERY_SIMINSTR_PROGRAM, std::vector<std::string>{file},
                                                               dir_.File("siminstr.err"));
    // Waiting for the ready line keeps a test from connecting too early; a server that ends
    // without it fails the test here, not later as a puzzling refusal.
    if (server->LinesUntil("ready").empty()) throw std::runtime_error("zu-siminstr did not start");
    return server;
  }

  ino_t machine_ = 0;
  std::unique_ptr<zu::testing::NetworkNamespace> ns_;
  zu::testing::TempDir dir_;
  int files_ = 0;
};

// One run over seven targets, each of which ends differently. An answer from the portmapper with a
// usable port is enough to be listed, so the quiet instrument and the mute core channel appear
// without identification, while the garbage, the unregistered and the absent portmapper must not
// appear at all.
TEST_F(DiscoveryRunTest, EachPortmapperIsJudgedAndEveryAnsweringInstrumentIdentified) {
  auto instruments = SimInstr(R"(instruments:
  - {name: a, serve: vxi11, address: 127.0.0.2, idn: "Maker,Alpha,A1,1.0"}
  - {name: b, serve: vxi11, address: 127.0.0.3, idn: "Maker,Beta,B1,2.0"}
  - name: quiet
    serve: vxi11
    address: 127.0.0.4
    dialogues: [{q: "*IDN?"}]
)");
  // The first four bytes stand where the xid belongs and the second word is 7, neither a call (0)
  // nor a reply (1). The note expected below names the message type, not a foreign xid.
  FakePortmapper garbage("127.0.0.5", [](const Bytes&) { return Bytes{'n', 'o', 'p', 'e', 0, 0, 0, 7}; });
  // Declared before `silent`, whose lambda refers to it from another thread: locals are destroyed
  // in reverse order, so that thread is joined before the listener goes.
  MuteListener mute("127.0.0.6");
  // Echoes the call's xid, put together from its first four bytes: 0, 0, 0x12, 0x34 give 0x1234.
  // The first byte is widened before the shift because a value such as 0x80 shifted by 24 does not
  // fit a signed int. With the xid right, the reply is accepted and the run goes on to the mute
  // port.
  FakePortmapper silent("127.0.0.6", [&](const Bytes& call) {
    return Reply(call.size() >= 4 ? (uint32_t{call[0]} << 24 | call[1] << 16 | call[2] << 8 | call[3]) : 0,
                 {1, 0, 0, 0, 0, static_cast<uint32_t>(mute.port())});
  });
  // Port 0 is the portmapper's regular way of saying that the program is not registered, so this
  // is a well-formed answer that still yields no instrument.
  FakePortmapper unregistered("127.0.0.7", [](const Bytes& call) {
    return Reply(uint32_t{call[0]} << 24 | call[1] << 16 | call[2] << 8 | call[3], {1, 0, 0, 0, 0, 0});
  });

  DiscoveryOptions options;
  // 127.0.0.8 has no portmapper at all.
  options.directTargets = {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5", "127.0.0.6", "127.0.0.7", "127.0.0.8"};
  options.timeout = std::chrono::milliseconds(500);
  // The mute core channel would hold a run without a deadline for ever: this returns.
  const DiscoveryReport report = Discover(options);

  std::map<std::string, std::string> found;
  for (const FoundInstrument& instrument : report.instruments) {
    // Checked before the assignment, as a second entry for the same address would otherwise
    // silently replace the first in the map.
    EXPECT_EQ(found.count(instrument.address), 0u) << instrument.address << " listed twice";
    found[instrument.address] = instrument.identification;
    EXPECT_EQ(instrument.suggestedName, "TCPIP0::" + instrument.address + "::inst0::INSTR");
  }
  const std::map<std::string, std::string> expected{{"127.0.0.2", "Maker,Alpha,A1,1.0"},
                                                    {"127.0.0.3", "Maker,Beta,B1,2.0"},
                                                    {"127.0.0.4", ""},
                                                    {"127.0.0.6", ""}};
  // Comparing whole maps also fails on an instrument that should not be there, not just on a
  // missing one.
  EXPECT_EQ(found, expected);
  // rfind with position 0 matches only at the beginning of the note. The character after the
  // address tells the notes apart: a colon where the portmapper's reply was judged, a space where
  // the identification came to nothing.
  auto noted = [&](const std::string& start, const std::string& part) {
    for (const std::string& note : report.notes) {
      if (note.rfind(start, 0) == 0 && note.find(part) != std::string::npos) return true;
    }
    return false;
  };
  EXPECT_TRUE(noted("127.0.0.5:", "skipped: not an RPC reply")) << ::testing::PrintToString(report.notes);
  EXPECT_TRUE(noted("127.0.0.7:", "skipped: no VXI-11 core channel registered")) << ::testing::PrintToString(report.notes);
  EXPECT_TRUE(noted("127.0.0.4 ", "no answer to *IDN?")) << ::testing::PrintToString(report.notes);
  EXPECT_TRUE(noted("127.0.0.6 ", "before the time ran out")) << ::testing::PrintToString(report.notes);
}

// The answering peer gets 2000 ms, since a slow machine must not fail it; the mute one gets 200
// ms, since that wait is always spent in full.
TEST_F(DiscoveryRunTest, ASocketInstrumentIsAskedAndAMuteOneEndsByTheDeadline) {
  auto instruments = SimInstr(R"(instruments:
  - {name: dmm, serve: tcp, address: 127.0.0.9, port: 5025, idn: "Maker,Socket,S1,3.0"}
)");
  EXPECT_EQ(IdentifyOverSocket("127.0.0.9", 5025, Deadline(std::chrono::milliseconds(2000))).text, "Maker,Socket,S1,3.0");
  MuteListener mute("127.0.0.10");
  const Identification none = IdentifyOverSocket("127.0.0.10", static_cast<uint16_t>(mute.port()), Deadline(std::chrono::milliseconds(200)));
  EXPECT_EQ(none.text, "");
  EXPECT_NE(none.problem.find("before the time ran out"), std::string::npos) << none.problem;
  // Nothing listens on port 1 in the fresh namespace, so the kernel refuses at once: the problem
  // must be the errno text, not a timeout.
  const Identification refused = IdentifyOverSocket("127.0.0.10", 1, Deadline(std::chrono::milliseconds(200)));
  EXPECT_NE(refused.problem.find("Connection refused"), std::string::npos) << refused.problem;
}

TEST_F(DiscoveryRunTest, AHislipInstrumentIsAskedAndAMuteOneEndsByTheDeadline) {
  auto instruments = SimInstr(R"(instruments:
  - {name: scope, serve: hislip, address: 127.0.0.11, port: 4880, idn: "Maker,Hislip,H1,4.0"}
)");
  EXPECT_EQ(IdentifyOverHislip("127.0.0.11", 4880, Deadline(std::chrono::milliseconds(2000))).text,
            "Maker,Hislip,H1,4.0");
  MuteListener mute("127.0.0.12");
  const Identification none =
      IdentifyOverHislip("127.0.0.12", static_cast<uint16_t>(mute.port()), Deadline(std::chrono::milliseconds(200)));
  EXPECT_EQ(none.text, "");
  EXPECT_NE(none.problem.find("HiSLIP Initialize: no answer before the time ran out"), std::string::npos)
      << none.problem;
  // A socket instrument is no HiSLIP server: it never answers the Initialize it cannot parse.
  auto socket = SimInstr(R"(instruments:
  - {name: dmm, serve: tcp, address: 127.0.0.13, port: 5025}
)");
  // Only the step is checked, not the reason, so the test does not depend on how the exchange with
  // such a peer breaks off.
  const Identification wrong = IdentifyOverHislip("127.0.0.13", 5025, Deadline(std::chrono::milliseconds(300)));
  EXPECT_EQ(wrong.text, "");
  EXPECT_NE(wrong.problem.find("HiSLIP Initialize"), std::string::npos) << wrong.problem;
}

// Every send() of the calling thread, as sent; the real call does the sending.
class RecordedSends {
 public:
  RecordedSends() : scope_(Table()) {}
  const std::vector<Bytes>& sends() const { return sends_; }

 private:
  // The table of system calls holds plain function pointers, so this must be static and reaches
  // its object through `current_`. Only the bytes the real call took are recorded: a message that
  // left in two parts gives two entries, which is what the tests look for, and a failed send gives
  // none.
  static ssize_t Send(int fd, const void* buffer, size_t count, int flags) {
    const ssize_t sent = kit::RealProgramSystemCalls().send(fd, buffer, count, flags);
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    if (sent > 0) current_->sends_.emplace_back(bytes, bytes + sent);
    return sent;
  }
  // Runs while `scope_` is being initialised. It starts from the table in force and replaces send
  // alone, so the other calls behave as before.
  const kit::ProgramSystemCalls& Table() {
    current_ = this;
    table_ = kit::Sys();
    table_.send = &Send;
    return table_;
  }
  // A single slot: a second recorder alive at the same time would take over the first one's sends.
  static inline RecordedSends* current_ = nullptr;
  kit::ProgramSystemCalls table_{};
  std::vector<Bytes> sends_;
  // Must stay the last member. Members are initialised in declaration order, and Table() writes to
  // `table_`, which has to exist by then; destruction runs the other way, so the scope goes before
  // the table and the recorded sends.
  kit::ScopedProgramSystemCalls scope_;
};

// A peer may read a record mark and wait for the rest in the same segment: each call leaves
// in one send, mark and body together.
TEST_F(DiscoveryRunTest, EachCoreChannelCallGoesOutInOneSend) {
  // A fixed port lets the core channel be called directly, without asking a portmapper first.
  auto instrument = SimInstr(R"(instruments:
  - {name: a, serve: vxi11, address: 127.0.0.2, port: 40213, idn: "Maker,Alpha,A1,1.0"}
)");
  RecordedSends recorded;
  EXPECT_EQ(IdentifyOverVxi11("127.0.0.2", 40213, "inst0", Deadline(std::chrono::milliseconds(2000))).text,
            "Maker,Alpha,A1,1.0");
  // create_link, device_write, device_read (at least once), destroy_link.
  EXPECT_GE(recorded.sends().size(), 4u);
  for (const Bytes& sent : recorded.sends()) {
    // An assertion that ends the test, because ParseRecordMark reads that many bytes.
    ASSERT_GE(sent.size(), kRecordMarkBytes);
    // The mark is one word: its top bit says last fragment, the other 31 bits give the length of
    // what follows. A mark of 0x80000028 announces 40 bytes, so its send must be 44 bytes long; a
    // mark sent alone would be 4 bytes and fail.
    const RecordMark mark = ParseRecordMark(sent.data());
    EXPECT_TRUE(mark.last);
    EXPECT_EQ(mark.length, sent.size() - kRecordMarkBytes) << "a send of " << sent.size() << " bytes";
  }
}

// Each HiSLIP message leaves in one send, header and payload together.
TEST_F(DiscoveryRunTest, EachHislipMessageGoesOutInOneSend) {
  auto instrument = SimInstr(R"(instruments:
  - {name: scope, serve: hislip, address: 127.0.0.11, port: 4880, idn: "Maker,Hislip,H1,4.0"}
)");
  RecordedSends recorded;
  EXPECT_EQ(IdentifyOverHislip("127.0.0.11", 4880, Deadline(std::chrono::milliseconds(2000))).text,
            "Maker,Hislip,H1,4.0");
  // Initialize, AsyncInitialize, the query.
  ASSERT_EQ(recorded.sends().size(), 3u);
  // A HiSLIP header is 16 bytes, so the query, with the six bytes of "*IDN?\n" as payload, must
  // appear as one send of 22. A header sent alone would announce a payload its own send does not
  // hold.
  for (const Bytes& sent : recorded.sends()) {
    zu::hislip::Header header;
    ASSERT_GE(sent.size(), zu::hislip::kHeaderBytes);
    ASSERT_EQ(zu::hislip::DecodeHeader(sent.data(), 1024, &header), zu::hislip::DecodeStatus::kOk);
    EXPECT_EQ(header.payloadLength, sent.size() - zu::hislip::kHeaderBytes) << "a send of " << sent.size() << " bytes";
  }
}

// A socket call that fails on the way to one instrument costs that instrument only: the run
// says why in a note and still finds and identifies the other.
TEST_F(DiscoveryRunTest, ASystemCallThatFailsForOnePeerIsNotedAndTheOtherIsStillFound) {
  using namespace kit::testing;
  // Started once for the whole table: the failures are injected into this process, so the
  // instruments stay fit for the next case.
  auto instruments = SimInstr(R"(instruments:
  - {name: a, serve: vxi11, address: 127.0.0.2, idn: "Maker,Alpha,A1,1.0"}
  - {name: b, serve: vxi11, address: 127.0.0.3, idn: "Maker,Beta,B1,2.0"}
)");
  const std::map<std::string, std::string> both{{"127.0.0.2", "Maker,Alpha,A1,1.0"}, {"127.0.0.3", "Maker,Beta,B1,2.0"}};
  struct Case {
    const char* what;
    uint32_t kind;
    int error;
    const char* note;  // part of the note it gives
    bool listed;       // the instrument whose call failed is still listed (the portmapper saw it)
  } cases[] = {
      {"the portmapper request's socket", kCallSocket, EMFILE, "not sent: socket: Too many open files", false},
      {"the portmapper request", kCallSendto, ENETUNREACH, "not sent: sendto: Network is unreachable", false},
      {"the core channel's connect", kCallConnect, ECONNREFUSED, "VXI-11 core channel: connect: Connection refused", true},
      {"the core channel's send", kCallSend, EPIPE, "send: Broken pipe", true},
      {"the core channel's recv", kCallRecv, ECONNRESET, "recv: Connection reset by peer", true},
  };
  for (const Case& c : cases) {
    DiscoveryOptions options;
    options.directTargets = {"127.0.0.2", "127.0.0.3"};
    options.timeout = std::chrono::milliseconds(500);
    DiscoveryReport report;
    {
      // The block ends the injection before the results are judged; the report is declared outside
      // it so that it survives. The count proves that the run really met the failure.
      ProgramFaults faults(c.kind, 1, c.error);
      report = Discover(options);
      EXPECT_EQ(faults.Injected(), 1) << c.what;
    }
    std::map<std::string, std::string> found;
    for (const FoundInstrument& instrument : report.instruments) found[instrument.address] = instrument.identification;
    // Which of the two met the failure depends on the threads' order when they ask at once.
    size_t identified = 0, unidentified = 0;
    // Counts the outcomes instead of naming addresses, and checks each identification against its
    // own address, so a mix-up between the two would still be caught.
    for (const auto& [address, identification] : found) {
      if (identification.empty()) {
        ++unidentified;
      } else {
        ++identified;
        EXPECT_EQ(identification, both.at(address)) << c.what;
      }
    }
    EXPECT_EQ(identified, 1u) << c.what << ": " << ::testing::PrintToString(found);
    // A failed portmapper request leaves one entry in all, as that peer was never seen. A failure
    // on the core channel leaves two, one of them without identification.
    EXPECT_EQ(unidentified, c.listed ? 1u : 0u) << c.what << ": " << ::testing::PrintToString(found);
    size_t noted = 0;
    for (const std::string& note : report.notes) noted += note.find(c.note) != std::string::npos ? 1 : 0;
    // Exactly one note: none would hide the failure, and two would mean it was reported twice or
    // reached both peers.
    EXPECT_EQ(noted, 1u) << c.what << ": " << ::testing::PrintToString(report.notes);
  }
}

}  // namespace
}  // namespace zu::discovery
