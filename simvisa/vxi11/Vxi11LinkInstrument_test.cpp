// The VXI-11 client against zu-siminstr's VXI-11 instrument (libtirpc's server side), inside
// a network namespace the test makes for itself, with the portmapper on port 111 as a real
// instrument has it.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "foundation/testing/FileContents.h"
#include "foundation/testing/NetworkNamespace.h"
#include "foundation/testing/ServerProcess.h"
#include "foundation/testing/TempDir.h"
#include "simvisa/TcpConnector.h"
#include "simvisa/vxi11/Portmapper.h"
#include "simvisa/vxi11/RpcChannel.h"
#include "simvisa/vxi11/Vxi11Link.h"
#include "simvisa/vxi11/Vxi11Protocol.h"
#include "simvisa/vxi11/Vxi11Status.h"
#include "simvisa/vxi11/Xdr.h"

namespace simvisa::vxi11 {
namespace {

// Passed to the link calls here as their time limit in milliseconds. Tests that expect
// kErrorTimeout from a read pass it too.
constexpr int64_t kTimeoutMs = 2000;

// max_recv_size is kept small so that a query of ordinary length has to be split into several
// device_write calls. The idn has 26 characters, and its answer arrives with a newline as 27
// bytes.
const char* const kDescription = R"(instruments:
  - name: scope
    serve: vxi11
    address: 127.0.0.1
    max_recv_size: 16
    idn: Quendrix,DSO-7104,Q123,2.1
    dialogues:
      - q: "DATA?"
        r: "1,2;3,4;5"
      - q: "SYST:LONG:QUERY:WITH:A:HEADER:OF:MORE:THAN:SIXTEEN:BYTES?"
        r: "long"
)";

// Gives each test its own zu-siminstr process, started from kDescription inside a private network
// namespace, and a request log in a temporary directory. The helpers drive a Vxi11Link as a client
// would, and the log then shows what reached the server, so a test can check both ends of an
// exchange.
class Vxi11Instrument : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip here leaves server_ null and the test body does not run, but googletest still calls
    // TearDown.
    if (!ns_.available()) GTEST_SKIP() << "no network namespace: " << ns_.whyNot();
    const std::string path = dir_.path() + "/rack.yaml";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the server is started on it.
    std::ofstream(path) << kDescription;
    log_ = dir_.path() + "/requests.log";
    server_ = std::make_unique<zu::testing::ServerProcess>(ZU_SIMINSTR_PROGRAM, std::vector<std::string>{path, "--log", log_});
    const std::vector<std::string> lines = server_->LinesUntil("ready");
    ASSERT_FALSE(lines.empty()) << "zu-siminstr did not get ready";
    // rfind with start position 0 can match only at the beginning, so this is a prefix test. The
    // rest of the line is left open because it holds what the server chose or was given at run
    // time.
    ASSERT_EQ(lines.front().rfind("instrument scope vxi11 127.0.0.1 inst0 ", 0), 0u) << lines.front();
    EXPECT_NE(lines.front().find(" 111"), std::string::npos) << lines.front();
  }
  void TearDown() override {
    // Null after a skipped SetUp, and also when a test has stopped the server itself and reset the
    // pointer.
    if (server_) {
      EXPECT_EQ(server_->Stop(), 0) << "zu-siminstr did not stop cleanly on SIGTERM";
    }
  }

  // Uses EXPECT because a function that returns a value cannot use ASSERT. On failure the caller
  // may get null, so each test checks the result with ASSERT_NE before using it.
  std::unique_ptr<Vxi11Link> Open(const std::string& device = "inst0") {
    LinkAddress address;
    address.host = "127.0.0.1";
    address.device = device;
    std::unique_ptr<Vxi11Link> link;
    EXPECT_EQ(Vxi11Link::Open(address, kTimeoutMs, &link), kSuccess);
    return link;
  }
  // Writes the whole text as one message with the end flag set, and leaves it to the caller to
  // judge the status.
  static ViStatus Send(Vxi11Link& link, const std::string& text) {
    size_t written = 0;
    const ViStatus status = link.Write(reinterpret_cast<const uint8_t*>(text.data()), text.size(), true, kTimeoutMs, &written);
    // Only a successful write must report the full length. On failure the count is compared with
    // itself, which holds for any partial count.
    EXPECT_EQ(written, status == kSuccess ? text.size() : written);
    return status;
  }
  struct Reading {
    ViStatus status;
    std::string text;
    uint32_t reason;
  };
  // Does one Read of at most capacity bytes and cuts the text to the count the link reports, so
  // unused buffer bytes never show up in a comparison. The status is returned unchecked, since
  // several tests expect an error.
  static Reading Receive(Vxi11Link& link, size_t capacity, bool termCharEnabled = false, char termChar = 0) {
    std::vector<uint8_t> buffer(capacity);
    ReadResult result;
    const ViStatus status =
        link.Read(buffer.data(), capacity, termCharEnabled, static_cast<uint8_t>(termChar), kTimeoutMs, &result);
    return {status, std::string(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(result.count)), result.reason};
  }
  // Counts occurrences of the text in the whole log, so a text found twice in one line counts
  // twice. Callers include a trailing newline or an arrow where a shorter match would be
  // ambiguous. An unreadable log counts as 0.
  size_t LogLinesWith(const std::string& text) {
    const std::string log = zu::testing::ReadFileOr(log_, "");
    size_t count = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++count;
    return count;
  }

  zu::testing::NetworkNamespace ns_;  // first made, last gone: the server lives inside it
  zu::testing::TempDir dir_;
  std::string log_;
  // Declared after dir_ and so destroyed before it: the process is gone before its description and
  // log are deleted.
  std::unique_ptr<zu::testing::ServerProcess> server_;
};

TEST_F(Vxi11Instrument, QueryThroughThePortmapperOnPort111) {
  std::unique_ptr<Vxi11Link> link = Open();
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->maxRecvSize(), 16u);
  ASSERT_EQ(Send(*link, "*IDN?\n"), kSuccess);
  const Reading answer = Receive(*link, 256);
  EXPECT_EQ(answer.status, kSuccess);
  EXPECT_EQ(answer.text, "Quendrix,DSO-7104,Q123,2.1\n");
  // Masked, because the reason is a set of bits and others may accompany the end bit.
  EXPECT_EQ(answer.reason & kReasonEnd, kReasonEnd);
  EXPECT_EQ(link->Close(kTimeoutMs), kSuccess);
  // A closed link has no connection left, so a second Close reports that and must not send another
  // destroy_link; the log count below confirms it.
  EXPECT_EQ(link->Close(kTimeoutMs), kErrorConnLost);
  // 395183 is kCoreProgram (0x0607AF) in decimal and protocol 6 is TCP. The text stops before the
  // port, which the test does not fix.
  EXPECT_EQ(LogLinesWith("portmapper GETPORT over tcp program 395183 version 1 protocol 6 -> "), 1u);
  EXPECT_EQ(LogLinesWith("destroy_link"), 1u);
}

// Takes the ten bytes "1,2;3,4;5\n" in reads of 4, 2 and 4 bytes, each ended by a different cause.
// What one read leaves must still be there for the next.
TEST_F(Vxi11Instrument, ReadsEndAtTheTermCharacterAtTheCountAndAtEnd) {
  std::unique_ptr<Vxi11Link> link = Open();
  ASSERT_NE(link, nullptr);
  ASSERT_EQ(Send(*link, "DATA?\n"), kSuccess);
  Reading part = Receive(*link, 64, true, ';');
  EXPECT_EQ(part.status, kSuccess);
  EXPECT_EQ(part.text, "1,2;");
  // Compared whole, not masked: four bytes are far from the 64 asked for and the answer goes on,
  // so no other bit may be set.
  EXPECT_EQ(part.reason, kReasonTermChar);
  part = Receive(*link, 2);
  EXPECT_EQ(part.status, kSuccess);
  EXPECT_EQ(part.text, "3,");
  EXPECT_EQ(part.text.size(), 2u);
  EXPECT_EQ(part.reason, kReasonRequestCount);
  // Without the term character enabled, ';' is data like any other.
  part = Receive(*link, 64);
  EXPECT_EQ(part.status, kSuccess);
  EXPECT_EQ(part.text, "4;5\n");
  EXPECT_EQ(part.reason, kReasonEnd);
  // Nothing left: the instrument's time-out error.
  part = Receive(*link, 64);
  EXPECT_EQ(part.status, kErrorTimeout);
  EXPECT_EQ(part.text, "");
}

TEST_F(Vxi11Instrument, AWriteLongerThanMaxRecvSizeGoesInPiecesWithEndOnTheLast) {
  std::unique_ptr<Vxi11Link> link = Open();
  ASSERT_NE(link, nullptr);
  const std::string query = "SYST:LONG:QUERY:WITH:A:HEADER:OF:MORE:THAN:SIXTEEN:BYTES?\n";  // 58 bytes
  ASSERT_EQ(Send(*link, query), kSuccess);
  EXPECT_EQ(Receive(*link, 64).text, "long\n");
  // 58 bytes at 16 a piece make three full writes and one of 10. The newline in the search text
  // matters: a full piece wrongly sent with END would not match.
  EXPECT_EQ(LogLinesWith("device_write 16 bytes\n"), 3u);
  EXPECT_EQ(LogLinesWith("device_write 10 bytes END\n"), 1u);
  EXPECT_EQ(LogLinesWith("END"), 1u);
}

TEST_F(Vxi11Instrument, StatusByteShowsAWaitingAnswerAndAnErrorAndClearEmptiesTheBuffers) {
  std::unique_ptr<Vxi11Link> link = Open();
  ASSERT_NE(link, nullptr);
  // Starts at a value the test never expects, so the 0x00 below must have been stored by the call.
  uint8_t stb = 0xFF;
  ASSERT_EQ(link->ReadStatusByte(kTimeoutMs, &stb), kSuccess);
  EXPECT_EQ(stb, 0x00);
  ASSERT_EQ(Send(*link, "*IDN?\n"), kSuccess);
  ASSERT_EQ(link->ReadStatusByte(kTimeoutMs, &stb), kSuccess);
  EXPECT_EQ(stb, 0x10) << "MAV while the answer waits";
  ASSERT_EQ(link->Clear(kTimeoutMs), kSuccess);
  ASSERT_EQ(link->ReadStatusByte(kTimeoutMs, &stb), kSuccess);
  EXPECT_EQ(stb, 0x00) << "the answer went with the clear";
  EXPECT_EQ(Receive(*link, 64).status, kErrorTimeout);
  // An unknown query: no answer, an error in the queue, the event summary bit.
  ASSERT_EQ(Send(*link, "NO:SUCH:THING?\n"), kSuccess);
  EXPECT_EQ(Receive(*link, 64).status, kErrorTimeout);
  ASSERT_EQ(link->ReadStatusByte(kTimeoutMs, &stb), kSuccess);
  // Bit 5 alone: the error is flagged, and bit 4 stays clear because no answer waits.
  EXPECT_EQ(stb, 0x20);
  ASSERT_EQ(Send(*link, "SYST:ERR?\n"), kSuccess);
  EXPECT_EQ(Receive(*link, 64).text, "-113,\"Undefined header\"\n");
}

TEST_F(Vxi11Instrument, AnUnknownDeviceNameIsNotFound) {
  LinkAddress address;
  address.host = "127.0.0.1";
  address.device = "inst9";
  std::unique_ptr<Vxi11Link> link;
  EXPECT_EQ(Vxi11Link::Open(address, kTimeoutMs, &link), kErrorRsrcNotFound);
  EXPECT_EQ(link, nullptr);
}

TEST_F(Vxi11Instrument, AnInstrumentThatStopsGivesConnectionLostAndAfterwardsNotFound) {
  std::unique_ptr<Vxi11Link> link = Open();
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(server_->Stop(), 0);
  // Already stopped, so the pointer is cleared to keep TearDown from stopping it a second time.
  server_.reset();
  // The link was opened before the stop, so the failure shows up only when it is next used. A
  // fresh Open has no connection to lose and reports not found instead.
  EXPECT_EQ(Send(*link, "*IDN?\n"), kErrorConnLost);
  LinkAddress address;
  address.host = "127.0.0.1";
  std::unique_ptr<Vxi11Link> again;
  EXPECT_EQ(Vxi11Link::Open(address, kTimeoutMs, &again), kErrorRsrcNotFound);
}

TEST_F(Vxi11Instrument, SeveralLinksShareTheInstrument) {
  std::unique_ptr<Vxi11Link> first = Open();
  std::unique_ptr<Vxi11Link> second = Open();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  ASSERT_EQ(Send(*first, "*IDN?\n"), kSuccess);
  EXPECT_EQ(Receive(*first, 256).status, kSuccess);
  first.reset();  // destroy_link from the destructor
  ASSERT_EQ(Send(*second, "*OPC?\n"), kSuccess);
  EXPECT_EQ(Receive(*second, 256).text, "1\n");
  // Exactly one, since the second link is still open here; its query above shows that ending the
  // first did not disturb it.
  EXPECT_EQ(LogLinesWith("destroy_link"), 1u);
}

TEST_F(Vxi11Instrument, ALinksLockKeepsTheOthersOutUntilUnlockOrDestroyLink) {
  std::unique_ptr<Vxi11Link> holder = Open();
  std::unique_ptr<Vxi11Link> other = Open();
  ASSERT_NE(holder, nullptr);
  ASSERT_NE(other, nullptr);
  ASSERT_EQ(holder->Lock(kTimeoutMs), kSuccess);
  EXPECT_EQ(Send(*other, "*IDN?\n"), kErrorRsrcLocked);
  EXPECT_EQ(Receive(*other, 256).status, kErrorRsrcLocked);
  uint8_t stb = 0;
  EXPECT_EQ(other->ReadStatusByte(kTimeoutMs, &stb), kErrorRsrcLocked);
  EXPECT_EQ(other->Clear(kTimeoutMs), kErrorRsrcLocked);
  // The holder keeps the lock throughout, so a short limit is enough to see the refusal.
  EXPECT_EQ(other->Lock(100), kErrorRsrcLocked);
  // Unlock looks at the caller's own lock: a link without one gets the not-locked status, even
  // while another link holds the lock.
  EXPECT_EQ(other->Unlock(kTimeoutMs), kErrorSesnNotLocked);
  // The holder goes on as before.
  ASSERT_EQ(Send(*holder, "*IDN?\n"), kSuccess);
  EXPECT_EQ(Receive(*holder, 256).text, "Quendrix,DSO-7104,Q123,2.1\n");
  ASSERT_EQ(holder->Unlock(kTimeoutMs), kSuccess);
  ASSERT_EQ(Send(*other, "*OPC?\n"), kSuccess);
  EXPECT_EQ(Receive(*other, 256).text, "1\n");

  ASSERT_EQ(holder->Lock(kTimeoutMs), kSuccess);
  // Destroyed while still holding the lock, without Unlock. The other link can lock next only if
  // the server freed it along with the link.
  holder.reset();  // destroy_link
  EXPECT_EQ(other->Lock(kTimeoutMs), kSuccess);
  EXPECT_EQ(other->Unlock(kTimeoutMs), kSuccess);
}

// A client that goes without destroy_link (killed, unplugged) must not keep the lock.
TEST_F(Vxi11Instrument, TheLockGoesWithTheHoldersConnection) {
  // Opened first because its corePort gives the raw connection below a port to use without asking
  // the portmapper.
  std::unique_ptr<Vxi11Link> other = Open();
  ASSERT_NE(other, nullptr);
  const Clock::time_point deadline = DeadlineAfter(kTimeoutMs);
  TcpConnection connection;
  // A bare RPC connection is used instead of a Vxi11Link, whose destructor would send destroy_link
  // and so hide the case under test.
  ASSERT_EQ(ConnectRpcStream("127.0.0.1", other->corePort(), deadline, &connection), kSuccess);
  {
    RpcChannel channel(connection.fd, kCoreProgram, kCoreVersion);
    // The create_link arguments in protocol order: client id, no lock on creation, lock timeout 0,
    // device name. The reply is four 32-bit words (error, link id, abort port, maximum receive
    // size), hence the 16 in the call.
    XdrWriter create;
    create.PutInt32(1);
    create.PutBool(false);
    create.PutUint32(0);
    create.PutString("inst0");
    std::vector<uint8_t> results;
    ASSERT_EQ(channel.Call(kProcCreateLink, create.bytes(), 16, deadline, &results), kSuccess);
    XdrReader in(results.data(), results.size());
    int32_t error = -1, linkId = 0;
    ASSERT_TRUE(in.GetInt32(&error) && in.GetInt32(&linkId));
    ASSERT_EQ(error, 0);
    // Link id, flags and lock timeout. Flags of 0 leave out kFlagWaitLock, so the request does not
    // wait for a lock.
    XdrWriter lock;
    lock.PutInt32(linkId);
    lock.PutUint32(0);
    lock.PutUint32(0);
    ASSERT_EQ(channel.Call(kProcDeviceLock, lock.bytes(), 4, deadline, &results), kSuccess);
    // The reply is one error word, and four zero bytes are kDeviceNoError.
    ASSERT_EQ(results, std::vector<uint8_t>(4, 0));
    // Shows that the lock is in force before the connection goes; without this the success
    // afterwards would prove nothing.
    EXPECT_EQ(Send(*other, "*IDN?\n"), kErrorRsrcLocked);
  }  // the connection closes, no destroy_link
  EXPECT_EQ(Send(*other, "*IDN?\n"), kSuccess);
  EXPECT_EQ(LogLinesWith("released: its connection is gone"), 1u) << zu::testing::ReadFileOr(log_, "");
}

// Debian's liblxi, an independent VXI-11 client (its own RPC code). Loaded at run time, so
// that a build without it still runs the rest.
TEST_F(Vxi11Instrument, LiblxiQueriesIt) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // liblxi calls clnt_create without a library that defines it (it binds to glibc's old RPC
  // symbols); under a sanitizer's runtime that binding comes out null.
  GTEST_SKIP() << "liblxi's binding of clnt_create does not survive the sanitizer runtimes";
#endif
  // RTLD_NOW makes unresolved functions fail here and not in the middle of a call. RTLD_LOCAL
  // keeps the library's symbols from serving later loaded libraries.
  void* lxi = ::dlopen("liblxi.so.1", RTLD_NOW | RTLD_LOCAL);
  if (lxi == nullptr) GTEST_SKIP() << "liblxi.so.1 is not installed (Debian liblxi1)";
  using Init = int (*)();
  using Connect = int (*)(const char*, int, const char*, int, int);
  using Send = int (*)(int, const char*, int, int);
  using Receive = int (*)(int, char*, int, int);
  using Disconnect = int (*)(int);
  // The types are declared by hand, as no liblxi header is included, so they must match the
  // library's functions exactly. Send and Receive here hide the fixture's helpers for the rest of
  // this test.
  auto init = reinterpret_cast<Init>(::dlsym(lxi, "lxi_init"));
  auto connect = reinterpret_cast<Connect>(::dlsym(lxi, "lxi_connect"));
  auto send = reinterpret_cast<Send>(::dlsym(lxi, "lxi_send"));
  auto receive = reinterpret_cast<Receive>(::dlsym(lxi, "lxi_receive"));
  auto disconnect = reinterpret_cast<Disconnect>(::dlsym(lxi, "lxi_disconnect"));
  ASSERT_TRUE(init && connect && send && receive && disconnect);
  constexpr int kLxiVxi11 = 0;  // lxi_protocol_t VXI11
  ASSERT_EQ(init(), 0);
  const int device = connect("127.0.0.1", 0, "inst0", 2000, kLxiVxi11);
  ASSERT_GE(device, 0);
  // Five bytes without a newline: the instrument has to take the end flag as the end of the query.
  ASSERT_EQ(send(device, "*IDN?", 5, 2000), 5);
  char answer[256] = {};
  const int got = receive(device, answer, sizeof answer - 1, 2000);
  // A negative result is an error; turning it into a size_t would give a huge length, so it
  // becomes an empty string.
  EXPECT_EQ(std::string(answer, got > 0 ? static_cast<size_t>(got) : 0), "Quendrix,DSO-7104,Q123,2.1\n");
  disconnect(device);
  EXPECT_EQ(LogLinesWith("program 395183 version 1 protocol 6 -> "), 1u) << zu::testing::ReadFileOr(log_, "");
  ::dlclose(lxi);
}

// Discovery asks the portmapper over UDP (one datagram, no record mark).
TEST_F(Vxi11Instrument, ThePortmapperAnswersGetPortOverUdpToo) {
  const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(s, 0);
  sockaddr_in portmapper{};
  portmapper.sin_family = AF_INET;
  portmapper.sin_port = htons(kPortmapperPort);
  portmapper.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // An RPC call written out word by word: transaction id, type 0 for a call, RPC version 2,
  // program, version and procedure, then an empty credential and an empty verifier as two zeros
  // each. The GETPORT arguments follow: program, version, protocol and an unused port. That makes
  // 14 words, or 56 bytes.
  XdrWriter call;
  for (uint32_t word : {0x5A5A0001u, 0u, 2u, kPortmapperProgram, kPortmapperVersion, kPortmapperProcGetPort, 0u, 0u,
                        0u, 0u, kCoreProgram, kCoreVersion, kIpProtoTcp, 0u}) {
    call.PutUint32(word);
  }
  ASSERT_EQ(::sendto(s, call.bytes().data(), call.bytes().size(), 0, reinterpret_cast<sockaddr*>(&portmapper),
                     sizeof portmapper),
            static_cast<ssize_t>(call.bytes().size()));
  pollfd p{s, POLLIN, 0};
  // A lost datagram would leave recv blocked forever, so the wait is bounded here first.
  ASSERT_EQ(::poll(&p, 1, 30000), 1) << "no answer over UDP";
  uint8_t reply[512];
  const ssize_t got = ::recv(s, reply, sizeof reply, 0);
  ::close(s);
  ASSERT_GT(got, 0);
  XdrReader in(reply, static_cast<size_t>(got));
  // The reply in wire order, seven words with an empty verifier. The port is the procedure's
  // result and comes last.
  uint32_t xid = 0, type = 9, replyStatus = 9, flavor = 9, verifierLength = 9, acceptStatus = 9, port = 0;
  ASSERT_TRUE(in.GetUint32(&xid) && in.GetUint32(&type) && in.GetUint32(&replyStatus) && in.GetUint32(&flavor) &&
              in.GetUint32(&verifierLength) && in.GetUint32(&acceptStatus) && in.GetUint32(&port));
  EXPECT_EQ(xid, 0x5A5A0001u);
  EXPECT_EQ(type, 1u);
  EXPECT_EQ(acceptStatus, 0u);
  std::unique_ptr<Vxi11Link> link = Open();
  ASSERT_NE(link, nullptr);
  // Open found its port over TCP, so both transports must give the same one.
  EXPECT_EQ(port, link->corePort());
  EXPECT_EQ(LogLinesWith("portmapper GETPORT over udp program 395183 version 1 protocol 6 -> "), 1u);
}

}  // namespace
}  // namespace simvisa::vxi11
