// Message I/O on TCPIP SOCKET sessions, against a loopback peer the test plays: how reads end,
// and peers that misbehave (never answer, never end, close mid-reply, send more than asked).
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "foundation/testing/OpenDescriptors.h"
#include "simvisa/LibraryFixture.h"

namespace simvisa {
namespace {

using testing::LibraryTest;

constexpr int kPeerWaitMs = 5000;  // bound on every wait for the peer's side

// Plays both ends in one thread: vi_ is the session under test, peer_ the accepted end of the same
// connection, which the tests use as the instrument.
class SocketIoTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    std::string name = "TCPIP0::127.0.0.1::" + std::to_string(listener_.port()) + "::SOCKET";
    // The open can finish before Accept is called, because the kernel completes a TCP connection
    // while it waits in the listener's queue.
    ASSERT_EQ(viOpen(rm_, name.c_str(), 0, 2000, &vi_), kSuccess);
    peer_ = listener_.Accept(kPeerWaitMs);
    ASSERT_GE(peer_, 0);
    // Short, since several tests wait for it to expire; those that expect another ending raise it
    // to kPeerWaitMs.
    SetTimeout(200);
  }
  void TearDown() override {
    // Tests that close the peer themselves set peer_ to -1. Closing the old number again could hit
    // an unrelated descriptor that has since received it.
    if (peer_ >= 0) ::close(peer_);
    LibraryTest::TearDown();
  }

  void SetTimeout(uint32_t ms) { ASSERT_EQ(viSetAttribute(vi_, kAttrTmoValue, ms), kSuccess); }
  void EnableTermChar(char c) {
    // Where char is signed, a character such as 0xFF would otherwise be widened to -1 instead of
    // 255.
    ASSERT_EQ(viSetAttribute(vi_, kAttrTermChar, static_cast<unsigned char>(c)), kSuccess);
    ASSERT_EQ(viSetAttribute(vi_, kAttrTermCharEn, 1), kSuccess);
  }
  // One viRead of at most count bytes: its status and exactly the bytes it reported.
  std::string ReadOnce(uint32_t count, ViStatus* status) {
    std::vector<ViByte> buffer(count + 1, 0xAA);
    // Starts at an implausible value: if viRead left it unset, the check against a count of 100,
    // say, would fail.
    uint32_t got = 0xFFFF;
    *status = viRead(vi_, buffer.data(), count, &got);
    EXPECT_LE(got, count);
    EXPECT_EQ(buffer[count], 0xAA) << "viRead wrote beyond its count";
    return std::string(buffer.begin(), buffer.begin() + std::min(got, count));
  }

  testing::LoopbackListener listener_;
  ViSession vi_ = 0;
  int peer_ = -1;
};

// One row covers two reads: the first with the row's term char and count, the second for what the
// first must have left in the stream.
struct TerminationCase {
  const char* what;
  std::string sent;
  int termChar;  // -1: term char disabled
  uint32_t count;
  ViStatus status;
  std::string read;
  std::string rest;  // what the next read gets
};

TEST_F(SocketIoTest, ReadsEndAtTheTermCharTheCountOrTheTimeout) {
  // When the term char is the very byte that fills the count, as in "abc\n" with 4, the term char
  // decides the status. In the last row 4096 of 5000 'b's are returned, so 904 of them and "\nyz"
  // remain for the second read.
  const TerminationCase cases[] = {
      {"term char", "abc\ndef", '\n', 100, kSuccessTermChar, "abc\n", "def"},
      {"another term char", "1;2;3", ';', 100, kSuccessTermChar, "1;", "2;3"},
      {"count", "abcdef", -1, 4, kSuccessMaxCount, "abcd", "ef"},
      {"term char at the count", "abc\nxy", '\n', 4, kSuccessTermChar, "abc\n", "xy"},
      {"count before the term char", "abcdef\n", '\n', 3, kSuccessMaxCount, "abc", "def\n"},
      {"term char disabled", "abc\n", -1, 100, kErrorTimeout, "abc\n", ""},
      {"nothing sent", "", '\n', 100, kErrorTimeout, "", ""},
      // Room enough to receive into the caller's buffer: what comes past the end stays.
      {"term char, a large buffer", "abc\ndef", '\n', 65536, kSuccessTermChar, "abc\n", "def"},
      {"term char past 4 KB, a large buffer", std::string(6000, 'a') + "\nrest", '\n', 65536, kSuccessTermChar,
       std::string(6000, 'a') + "\n", "rest"},
      {"count of 4 KB before the term char", std::string(5000, 'b') + "\nyz", '\n', 4096, kSuccessMaxCount,
       std::string(4096, 'b'), std::string(904, 'b') + "\nyz"},
  };
  for (const TerminationCase& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(viSetAttribute(vi_, kAttrTermCharEn, 0), kSuccess);
    if (c.termChar >= 0) EnableTermChar(static_cast<char>(c.termChar));
    ASSERT_TRUE(testing::SendAll(peer_, c.sent));
    ViStatus status;
    std::string read = ReadOnce(c.count, &status);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(read, c.read);
    // With the term char still on, a rest such as "def\n" would end with kSuccessTermChar, and one
    // with a newline in the middle would be cut short.
    ASSERT_EQ(viSetAttribute(vi_, kAttrTermCharEn, 0), kSuccess);
    // Asks for exactly the bytes that should remain, so the read ends by count and the next row
    // starts with an empty stream. An empty rest makes this a read of 0 bytes, which must succeed
    // at once and not time out.
    std::string rest = ReadOnce(static_cast<uint32_t>(c.rest.size()), &status);
    EXPECT_EQ(rest, c.rest);
    EXPECT_EQ(status, kSuccessMaxCount);
  }
}

TEST_F(SocketIoTest, WrittenBytesReachThePeerExactly) {
  // The length is given because the text holds a zero byte, where a plain C string would end: 7
  // bytes up to the line end, the zero, 6 letters and 0xFF make 15.
  const std::string message("*IDN?\r\n\0binary\xff", 15);
  uint32_t written = 0;
  ASSERT_EQ(viWrite(vi_, reinterpret_cast<const ViByte*>(message.data()),
                    static_cast<uint32_t>(message.size()), &written),
            kSuccess);
  EXPECT_EQ(written, message.size());
  EXPECT_EQ(testing::ReceiveUpTo(peer_, message.size(), kPeerWaitMs), message);
}

TEST_F(SocketIoTest, APeerThatNeverAnswersTimesOut) {
  uint32_t written = 0;
  ASSERT_EQ(viWrite(vi_, reinterpret_cast<const ViByte*>("*IDN?\n"), 6, &written), kSuccess);
  ViStatus status;
  EXPECT_EQ(ReadOnce(256, &status), "");
  EXPECT_EQ(status, kErrorTimeout);
}

TEST_F(SocketIoTest, APeerThatSendsWithoutEndStopsAtTheCountOrTheTimeout) {
  ASSERT_TRUE(testing::SendAll(peer_, std::string(10, 'x')));
  EnableTermChar('\n');
  ViStatus status;
  // Of the ten bytes the count takes four; the next read gets the other six and then times out
  // waiting for a newline.
  EXPECT_EQ(ReadOnce(4, &status), "xxxx");
  EXPECT_EQ(status, kSuccessMaxCount);
  EXPECT_EQ(ReadOnce(100, &status), "xxxxxx");  // every byte that came, reported exactly
  EXPECT_EQ(status, kErrorTimeout);
}

TEST_F(SocketIoTest, APeerThatClosesMidReplyLosesTheConnection) {
  EnableTermChar('\n');
  ASSERT_TRUE(testing::SendAll(peer_, "partial"));
  ::close(peer_);
  peer_ = -1;
  SetTimeout(kPeerWaitMs);  // the close must end the read, not the time-out
  ViStatus status;
  EXPECT_EQ(ReadOnce(100, &status), "partial");
  EXPECT_EQ(status, kErrorConnLost);
  // With the received bytes handed over, the loss alone remains and must be reported again.
  EXPECT_EQ(ReadOnce(100, &status), "");
  EXPECT_EQ(status, kErrorConnLost);
}

TEST_F(SocketIoTest, APeerThatResetsTheConnectionLosesIt) {
  linger abort{1, 0};  // close sends a reset instead of an orderly end
  ASSERT_EQ(::setsockopt(peer_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort), 0);
  ::close(peer_);
  peer_ = -1;
  SetTimeout(kPeerWaitMs);
  ViStatus status;
  EXPECT_EQ(ReadOnce(100, &status), "");
  EXPECT_EQ(status, kErrorConnLost);
  uint32_t written = 0;
  // The loss must come back as a status. A plain send on a broken socket can raise SIGPIPE, which
  // would end the test process.
  EXPECT_EQ(viWrite(vi_, reinterpret_cast<const ViByte*>("x\n"), 2, &written), kErrorConnLost);
}

TEST_F(SocketIoTest, AReplyLargerThanTheBufferIsReadInPiecesWithNothingLost) {
  std::string reply;
  // Running numbers make the text differ along its length, so a lost, repeated or swapped piece
  // shows in the comparison.
  for (int i = 0; reply.size() < 300000; ++i) reply += std::to_string(i) + ",";
  reply += "\n";
  EnableTermChar('\n');
  SetTimeout(kPeerWaitMs);
  ASSERT_TRUE(testing::SendAll(peer_, reply));
  std::string whole;
  // Preset to the status that means more is to come, so the loop is entered. The limit of 1000
  // reads stops it if the end does not arrive.
  ViStatus status = kSuccessMaxCount;
  int reads = 0;
  while (status == kSuccessMaxCount && reads++ < 1000) whole += ReadOnce(4096, &status);
  EXPECT_EQ(status, kSuccessTermChar);
  EXPECT_EQ(whole, reply);
  // Just over 300000 bytes in pieces of 4096 take 74 reads; far fewer would mean that the count
  // was not respected.
  EXPECT_GT(reads, 70);
}

TEST_F(SocketIoTest, AWriteToAPeerThatNeverReadsTimesOutWithTheCountSent) {
  // 64 MiB, meant to be far more than the socket buffers on both sides take in, so the write must
  // stall with part of the block sent.
  std::vector<ViByte> block(64 << 20, 'a');
  SetTimeout(100);
  uint32_t written = 0;
  EXPECT_EQ(viWrite(vi_, block.data(), static_cast<uint32_t>(block.size()), &written),
            kErrorTimeout);
  EXPECT_GT(written, 0u);
  EXPECT_LT(written, block.size());
}

// A peer's single small send arrives on loopback as one piece, so the first read takes all
// of it and keeps what it did not return.
TEST_F(SocketIoTest, ClearAndFlushDropWhatWasReceivedAndNotRead) {
  EnableTermChar('\n');
  SetTimeout(kPeerWaitMs);
  ViStatus status;
  ASSERT_TRUE(testing::SendAll(peer_, "stale\n"));
  // Leaves "le\n" already received but unread. If the flush missed it, the next read would return
  // that instead of "new\n".
  EXPECT_EQ(ReadOnce(3, &status), "sta");
  EXPECT_EQ(viFlush(vi_, kReadBufDiscard), kSuccess);
  ASSERT_TRUE(testing::SendAll(peer_, "new\n"));
  EXPECT_EQ(ReadOnce(100, &status), "new\n");

  ASSERT_TRUE(testing::SendAll(peer_, "older\n"));
  EXPECT_EQ(ReadOnce(2, &status), "ol");
  // viClear has to drop the leftover "der\n" in the same way, and the session must remain usable
  // afterwards.
  EXPECT_EQ(viClear(vi_), kSuccess);
  ASSERT_TRUE(testing::SendAll(peer_, "fresh\n"));
  EXPECT_EQ(ReadOnce(100, &status), "fresh\n");
  EXPECT_EQ(status, kSuccessTermChar);

  // A mask that names no buffer, or holds a bit the call does not accept, is an error and not a
  // silent success.
  EXPECT_EQ(viFlush(vi_, 0), kErrorInvMask);
  EXPECT_EQ(viFlush(vi_, 0x100), kErrorInvMask);
  ViUInt16 stb = 0xFFFF;
  EXPECT_EQ(viReadSTB(vi_, &stb), kErrorNsupOper);  // a raw socket has no status byte
}

TEST_F(SocketIoTest, NoDescriptorIsLeftOpenAfterClose) {
  ::close(peer_);
  peer_ = -1;
  ASSERT_EQ(viClose(vi_), kSuccess);
  // The baseline includes the listener and the fixture's resource manager, which stay open
  // throughout.
  const std::set<int> before = zu::testing::OpenDescriptors();
  std::string name = "TCPIP0::127.0.0.1::" + std::to_string(listener_.port()) + "::SOCKET";
  for (int i = 0; i < 3; ++i) {
    ViSession vi = 0;
    ASSERT_EQ(viOpen(rm_, name.c_str(), 0, 2000, &vi), kSuccess);
    int peer = listener_.Accept(kPeerWaitMs);
    ASSERT_GE(peer, 0);
    uint32_t n = 0;
    ASSERT_EQ(viWrite(vi, reinterpret_cast<const ViByte*>("x"), 1, &n), kSuccess);
    // Has to run before viClose, while the session's descriptors still exist.
    EXPECT_TRUE(zu::testing::InheritableSince(before).empty());
    ::close(peer);
    EXPECT_EQ(viClose(vi), kSuccess);
  }
  // A session left open is closed with its resource manager.
  ViSession rm = 0, vi = 0;
  // A resource manager of its own, opened after the baseline, so closing it must release both its
  // own descriptors and those of the session that is left open. The peer's end is closed by hand
  // because it belongs to this process too and would spoil the comparison.
  ASSERT_EQ(viOpenDefaultRM(&rm), kSuccess);
  ASSERT_EQ(viOpen(rm, name.c_str(), 0, 2000, &vi), kSuccess);
  int peer = listener_.Accept(kPeerWaitMs);
  ASSERT_GE(peer, 0);
  ::close(peer);
  ASSERT_EQ(viClose(rm), kSuccess);
  EXPECT_EQ(zu::testing::OpenDescriptors(), before);
}

}  // namespace
}  // namespace simvisa
