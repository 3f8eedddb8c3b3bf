// viReadSTB on TCPIP SOCKET sessions: with VI_ATTR_IO_PROT set to the 488.2 strings, the
// status byte is asked for with "*STB?" on the connection; against a loopback peer the test
// plays (answers good and bad) and against zu-siminstr's SCPI socket.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "foundation/testing/ServerProcess.h"
#include "simvisa/LibraryFixture.h"

namespace simvisa {
namespace {

using testing::LibraryTest;

constexpr ViAttr kAttrIoProt = 0x3FFF001Cu;
constexpr uint16_t kProtNormal = 1, kProtFdc = 2, kProt4882Strings = 4;
constexpr int kPeerWaitMs = 5000;

// Each test holds both ends of one connection: vi_ is the library's session and peer_ the accepted
// socket, on which the test plays the instrument. Everything runs in one thread, so an answer has
// to be in the socket before viReadSTB is called, and the query is looked at afterwards.
class SocketStbTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    const std::string name = "TCPIP0::127.0.0.1::" + std::to_string(listener_.port()) + "::SOCKET";
    // The open succeeds before Accept is called, because the kernel completes the connection for a
    // listening socket.
    ASSERT_EQ(viOpen(rm_, name.c_str(), 0, 2000, &vi_), kSuccess);
    peer_ = listener_.Accept(kPeerWaitMs);
    ASSERT_GE(peer_, 0);
    ASSERT_EQ(viSetAttribute(vi_, kAttrTmoValue, 50), kSuccess);  // the answers are sent before the call
  }
  void TearDown() override {
    // peer_ is still -1 when SetUp stopped before the accept, and then there is nothing to close.
    if (peer_ >= 0) ::close(peer_);
    LibraryTest::TearDown();
  }
  // What the session sent, as far as it has arrived.
  std::string Received() {
    std::string text;
    char buffer[256];
    pollfd p{peer_, POLLIN, 0};
    // A zero time-out makes poll report only what is already there, so the loop drains the socket
    // and never waits. A closed or failed connection ends it through recv giving 0 or less.
    while (::poll(&p, 1, 0) == 1) {
      const ssize_t n = ::recv(peer_, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      text.append(buffer, static_cast<size_t>(n));
    }
    return text;
  }

  testing::LoopbackListener listener_;
  ViSession vi_ = 0;
  int peer_ = -1;
};

TEST_F(SocketStbTest, TheProtocolIsNormalUntilSetAndOnlyTheTwoASocketHasAreTaken) {
  EXPECT_EQ(Value<ViUInt16>(vi_, kAttrIoProt), kProtNormal);
  // 0xFFFF is no possible status byte, so a value left unwritten cannot pass for an answer.
  ViUInt16 stb = 0xFFFF;
  EXPECT_EQ(viReadSTB(vi_, &stb), kErrorNsupOper);
  EXPECT_EQ(Received(), "") << "nothing is asked without the 488.2 strings";
  EXPECT_EQ(viSetAttribute(vi_, kAttrIoProt, kProtFdc), kErrorNsupAttrState);
  ASSERT_EQ(viSetAttribute(vi_, kAttrIoProt, kProt4882Strings), kSuccess);
  EXPECT_EQ(Value<ViUInt16>(vi_, kAttrIoProt), kProt4882Strings);
  ASSERT_EQ(viSetAttribute(vi_, kAttrIoProt, kProtNormal), kSuccess);
  // Going back to the normal protocol takes the status byte away again, so the setting works in
  // both directions.
  EXPECT_EQ(viReadSTB(vi_, &stb), kErrorNsupOper);
  // A session that speaks no 488.2 strings keeps the normal protocol only.
  Describe("resources:\n  GPIB0::5::INSTR: {}\n");
  ViSession gpib = 0;
  ASSERT_EQ(viOpen(rm_, "GPIB0::5::INSTR", 0, 0, &gpib), kSuccess);
  EXPECT_EQ(viSetAttribute(gpib, kAttrIoProt, kProt4882Strings), kErrorNsupAttrState);
  EXPECT_EQ(viSetAttribute(gpib, kAttrIoProt, kProtNormal), kSuccess);
}

TEST_F(SocketStbTest, TheAnswerToStbIsTheStatusByteAndAnythingElseAnIoError) {
  ASSERT_EQ(viSetAttribute(vi_, kAttrIoProt, kProt4882Strings), kSuccess);
  // The stb column counts only in rows that succeed; the 0 in the failing rows is never compared.
  struct Case {
    const char* what;
    std::string answer;
    ViStatus status;
    ViUInt16 stb;
  } cases[] = {
      {"a number", "16\n", kSuccess, 16},
      {"a sign, blanks and CR", " +96\r\n", kSuccess, 96},
      {"the largest", "255\n", kSuccess, 255},
      {"zero", "0\n", kSuccess, 0},
      {"too large", "256\n", kErrorIo, 0},
      {"negative", "-1\n", kErrorIo, 0},
      {"not a number", "garbage\n", kErrorIo, 0},
      {"a number with more after it", "16,17\n", kErrorIo, 0},
      {"an empty line", "\n", kErrorIo, 0},
      {"a line too long for a status byte", std::string(100, '1') + "\n", kErrorIo, 0},
      {"no line end in time", "16", kErrorTimeout, 0},
      {"no answer", "", kErrorTimeout, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Without this the unfinished "16" of one row could still be buffered in the next, where no
    // answer at all is expected.
    ASSERT_EQ(viClear(vi_), kSuccess);  // nothing of the last case is left
    // The row with an empty answer sends nothing, so its call has to run into the 50 ms time-out.
    if (!c.answer.empty()) {
      ASSERT_EQ(::send(peer_, c.answer.data(), c.answer.size(), 0), static_cast<ssize_t>(c.answer.size()));
    }
    ViUInt16 stb = 0xFFFF;
    EXPECT_EQ(viReadSTB(vi_, &stb), c.status);
    if (c.status == kSuccess) {
      EXPECT_EQ(stb, c.stb);
    }
    // The query goes out once whether the answer is good, bad or absent. Reading it here also
    // empties the peer's side, so the next row does not see two queries.
    EXPECT_EQ(Received(), "*STB?\n");
  }
}

TEST_F(LibraryTest, ASimulatedInstrumentsSocketGivesItsStatusByte) {
  const std::string path = dir_.File("instruments.yaml");
  std::ofstream(path) << "instruments:\n"
                         "  - name: dmm\n"
                         "    serve: tcp\n"
                         "    port: 0\n";
  // The description asks for port 0, which lets the system pick a free one; the real number is
  // known only from the line the server prints.
  zu::testing::ServerProcess server(ZU_SIMINSTR_PROGRAM, {path}, dir_.File("siminstr.err"));
  const std::vector<std::string> lines = server.LinesUntil("ready");
  ASSERT_FALSE(lines.empty()) << "zu-siminstr did not get ready";
  std::istringstream words(lines.front());  // instrument dmm tcp ADDRESS PORT
  std::string instrument, name, serve, address;
  int port = 0;
  words >> instrument >> name >> serve >> address >> port;
  // A line that does not parse leaves port at 0, so this check also catches a changed format.
  ASSERT_GT(port, 0) << lines.front();
  ViSession vi = 0;
  const std::string resource = "TCPIP0::127.0.0.1::" + std::to_string(port) + "::SOCKET";
  ASSERT_EQ(viOpen(rm_, resource.c_str(), 0, 2000, &vi), kSuccess);
  ASSERT_EQ(viSetAttribute(vi, kAttrIoProt, kProt4882Strings), kSuccess);
  ViUInt16 stb = 0xFFFF;
  ASSERT_EQ(viReadSTB(vi, &stb), kSuccess);
  EXPECT_EQ(stb, 0);
  // A command error sets the event summary bit.
  ViUInt32 written = 0;
  // The count 14 is the 13 characters of the command and its line end; the terminating null is not
  // sent.
  ASSERT_EQ(viWrite(vi, reinterpret_cast<ViConstBuf>("NOT:A:COMMAND\n"), 14, &written), kSuccess);
  ASSERT_EQ(viReadSTB(vi, &stb), kSuccess);
  // Only bit 5 is tested, so other bits may be set as well.
  EXPECT_EQ(stb & 0x20, 0x20) << stb;
  // *CLS clears the event registers, and with them the summary bit seen above, so the whole byte
  // is back to 0.
  ASSERT_EQ(viWrite(vi, reinterpret_cast<ViConstBuf>("*CLS\n"), 5, &written), kSuccess);
  ASSERT_EQ(viReadSTB(vi, &stb), kSuccess);
  EXPECT_EQ(stb, 0);
  EXPECT_EQ(viClose(vi), kSuccess);
  EXPECT_EQ(server.Stop(), 0);
}

}  // namespace
}  // namespace simvisa
