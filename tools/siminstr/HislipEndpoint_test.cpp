// zu-siminstr's HiSLIP instrument on raw sockets, from the first byte: what a client that
// breaks the protocol gets (bytes that are not HiSLIP, a message too long, a session id that
// is not there, another sub-address), and the lock of a session that goes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "foundation/testing/ServerProcess.h"
#include "foundation/testing/TempDir.h"
#include "kit/UniqueFd.h"
#include "protocol/HislipMessage.h"

namespace siminstr {
namespace {

using zu::hislip::Header;
using zu::hislip::MessageType;

// The string is built from an iterator pair, not from a C string, because a header holds zero
// bytes that would cut it short.
std::string Message(MessageType type, uint8_t control, uint32_t parameter, const std::string& payload = "") {
  const std::vector<uint8_t> bytes = zu::hislip::EncodeMessage(type, control, parameter, payload.data(), payload.size());
  return std::string(bytes.begin(), bytes.end());
}

// GoogleTest makes a new fixture object for each test, so each test runs its own server process,
// and sessions or locks of one test cannot reach another.
class HislipServer : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string path = dir_.File("hislip.yaml");
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the server is started on it.
    std::ofstream(path) << "instruments:\n  - {name: osc, serve: hislip, idn: 'Maker,Osc,1,1'}\n";
    server_ = std::make_unique<zu::testing::ServerProcess>(SIMINSTR_PROGRAM,
                                                           std::vector<std::string>{path, "--log", dir_.File("log")});
    // A line counts when it reads as five words, the third being hislip and the fifth the port;
    // the loop stops there, so port_ keeps that number.
    for (const std::string& line : server_->LinesUntil("ready")) {
      std::istringstream words(line);
      std::string instrument, name, kind, address;
      if (words >> instrument >> name >> kind >> address >> port_ && kind == "hislip") break;
    }
    ASSERT_NE(port_, 0);
  }
  void TearDown() override {
    if (server_) {
      EXPECT_EQ(server_->Stop(), 0);
    }
  }

  // EXPECT_EQ, because ASSERT_EQ needs a function returning void; after a failed connect the
  // caller's next Send or Receive fails in turn.
  kit::UniqueFd Connect() {
    kit::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port_));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    return fd;
  }
  // The socket blocks, so one send call takes the whole string, even 2 MiB, as long as the server
  // keeps reading. MSG_NOSIGNAL turns a connection closed by the server into a failed assertion
  // instead of a SIGPIPE that would end the test program.
  static void Send(int fd, const std::string& bytes) {
    ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
  }
  // The next message (within 5 s); type 0xff when the connection closed or nothing came.
  static Header Receive(int fd, std::string* payload = nullptr) {
    Header header;
    header.type = 0xff;
    std::string bytes;
    // Type 0xff marks a header not decoded yet. The loop first waits for a whole header, then for
    // the payload it announces: for the answer "Maker,Osc,1,1" with its newline that is
    // kHeaderBytes + 14 bytes, however TCP cuts them up.
    while (bytes.size() < zu::hislip::kHeaderBytes ||
           bytes.size() < zu::hislip::kHeaderBytes + (header.type == 0xff ? 0 : header.payloadLength)) {
      pollfd p{fd, POLLIN, 0};
      char chunk[4096];
      if (::poll(&p, 1, 5000) != 1) return Header{0xff, 0, 0, 0};
      const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) return Header{0xff, 0, 0, 0};
      bytes.append(chunk, static_cast<size_t>(n));
      if (header.type == 0xff && bytes.size() >= zu::hislip::kHeaderBytes) {
        zu::hislip::DecodeHeader(reinterpret_cast<const uint8_t*>(bytes.data()), 1 << 20, &header);
      }
    }
    // Bytes past this message are dropped with the local buffer, so a test reads one answer before
    // it provokes the next on the same connection.
    if (payload != nullptr) *payload = bytes.substr(zu::hislip::kHeaderBytes, header.payloadLength);
    return header;
  }
  // Both channels of a new session; its id.
  uint16_t Open(kit::UniqueFd* sync, kit::UniqueFd* async) {
    *sync = Connect();
    Send(sync->get(), Message(MessageType::kInitialize, 0, zu::hislip::InitializeParameter(0x0100, "TS"), "HISLIP0"));
    const Header response = Receive(sync->get());
    EXPECT_EQ(response.type, static_cast<uint8_t>(MessageType::kInitializeResponse));
    *async = Connect();
    Send(async->get(), Message(MessageType::kAsyncInitialize, 0, zu::hislip::LowHalf(response.parameter)));
    EXPECT_EQ(Receive(async->get()).type, static_cast<uint8_t>(MessageType::kAsyncInitializeResponse));
    return zu::hislip::LowHalf(response.parameter);
  }

  // Declared before server_ and so destroyed after it: the directory outlives the process that
  // uses its files.
  zu::testing::TempDir dir_;
  std::unique_ptr<zu::testing::ServerProcess> server_;
  int port_ = 0;
};

struct OpeningCase {
  const char* what;
  std::string first;  // the first bytes of a connection
  uint8_t fatalCode;
};

TEST_F(HislipServer, AConnectionThatDoesNotOpenAsTheProtocolSaysGetsAFatalErrorAndIsClosed) {
  // The first text is 6 + 10 = 16 bytes, as long as a HiSLIP header, so the server has enough to
  // judge it. The others are well-formed messages and get code 3 for their content or order. Id
  // 999 names no session, because none has been opened on this server.
  const OpeningCase cases[] = {
      {"bytes that are not HiSLIP", "*IDN?\n" + std::string(10, ' '), 1},
      {"another sub-address", Message(MessageType::kInitialize, 0, 0x01000000, "hislip1"), 3},
      {"an AsyncInitialize of no session", Message(MessageType::kAsyncInitialize, 0, 999), 3},
      {"data before Initialize", Message(MessageType::kDataEnd, 0, 0xffffff00u, "*IDN?\n"), 3},
  };
  for (const OpeningCase& c : cases) {
    SCOPED_TRACE(c.what);
    kit::UniqueFd fd = Connect();
    Send(fd.get(), c.first);
    const Header fatal = Receive(fd.get());
    EXPECT_EQ(fatal.type, static_cast<uint8_t>(MessageType::kFatalError));
    EXPECT_EQ(fatal.control, c.fatalCode);
    EXPECT_EQ(Receive(fd.get()).type, 0xff) << "the connection stays open";
  }
}

TEST_F(HislipServer, AMessageTooLongIsRefusedAndSkippedAndTheSessionGoesOn) {
  kit::UniqueFd sync, async;
  Open(&sync, &async);
  // 2 MiB of payload, more than the 1 MiB the instrument takes: Error 4, the bytes skipped.
  Send(sync.get(), Message(MessageType::kData, 0, 0xffffff00u, std::string(2 << 20, 'z')));
  std::string text;
  const Header error = Receive(sync.get(), &text);
  EXPECT_EQ(error.type, static_cast<uint8_t>(MessageType::kError));
  EXPECT_EQ(error.control, 4);
  Send(sync.get(), Message(MessageType::kDataEnd, 0, 0xffffff02u, "*IDN?\n"));
  std::string answer;
  // Had the server not skipped exactly the 2,097,152 payload bytes, it would look for this query's
  // header in the wrong place and the answer would not come.
  const Header data = Receive(sync.get(), &answer);
  EXPECT_EQ(data.type, static_cast<uint8_t>(MessageType::kDataEnd));
  EXPECT_EQ(data.parameter, 0xffffff02u) << "the answer carries the id of its query";
  EXPECT_EQ(answer, "Maker,Osc,1,1\n");
  // An unknown message type on the asynchronous channel is an Error, not the end.
  Send(async.get(), Message(static_cast<MessageType>(99), 0, 0));
  EXPECT_EQ(Receive(async.get()).type, static_cast<uint8_t>(MessageType::kError));
}

TEST_F(HislipServer, TheLockOfASessionWhoseChannelClosesIsReleased) {
  kit::UniqueFd sync1, async1, sync2, async2;
  Open(&sync1, &async1);
  Open(&sync2, &async2);
  Send(async1.get(), Message(MessageType::kAsyncLock, zu::hislip::kLockRequest, 0));
  // A time-out of 0 means granted or refused at once, so this answer cannot be a delayed grant.
  EXPECT_EQ(Receive(async1.get()).control, 1);
  // The second waits without a limit (the lock information, asked after it, comes first);
  // then the first session's synchronous channel closes.
  Send(async2.get(), Message(MessageType::kAsyncLock, zu::hislip::kLockRequest, 0xffffffffu));
  Send(async2.get(), Message(MessageType::kAsyncLockInfo, 0, 0));
  const Header waiting = Receive(async2.get());
  EXPECT_EQ(waiting.type, static_cast<uint8_t>(MessageType::kAsyncLockInfoResponse));
  EXPECT_EQ(waiting.control, 1) << "held exclusively";
  sync1.Reset(-1);
  // Session 2 has sent nothing since its lock information request: this is the late response to
  // its earlier AsyncLock, sent once session 1 is gone.
  const Header granted = Receive(async2.get());
  EXPECT_EQ(granted.type, static_cast<uint8_t>(MessageType::kAsyncLockResponse));
  EXPECT_EQ(granted.control, 1) << "the waiting request is granted";
  EXPECT_EQ(Receive(async1.get()).type, 0xff) << "the session's other channel is closed too";
  Send(async2.get(), Message(MessageType::kAsyncLockInfo, 0, 0));
  const Header info = Receive(async2.get());
  EXPECT_EQ(info.control, 1);
  // One holder: the grant replaced the first session's lock instead of adding to it.
  EXPECT_EQ(info.parameter, 1u);
}

}  // namespace
}  // namespace siminstr
