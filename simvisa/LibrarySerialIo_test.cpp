// Message I/O on a serial port backed by a pseudo-terminal, the test answering on the master
// side: bytes pass unchanged, and VI_ATTR_ASRL_END_IN / VI_ATTR_ASRL_END_OUT decide what
// END is on a line that has none.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/testing/OpenDescriptors.h"
#include "simvisa/LibraryFixture.h"

namespace simvisa {
namespace {

using testing::LibraryTest;

// An upper bound in milliseconds for bytes to show up at the master side. It also serves as the
// session's time-out in the test where a hang-up has to end the read long before the time runs
// out.
constexpr int kPeerWaitMs = 5000;

// Each test gets one open session on a fresh pseudo-terminal. The terminal must come first,
// because its slave path goes into the description that viOpen looks up.
class SerialIoTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    // A machine without pseudo-terminals skips the tests instead of failing them. GTEST_SKIP
    // returns from SetUp with vi_ still 0, and gtest runs TearDown all the same.
    try {
      pty_ = std::make_unique<testing::PseudoTerminal>();
    } catch (const std::exception& e) {
      GTEST_SKIP() << "no pseudo-terminals here: " << e.what();
    }
    Describe("resources:\n  ASRL1::INSTR:\n    device: " + pty_->slavePath() + "\n");
    ASSERT_EQ(viOpen(rm_, "ASRL1::INSTR", 0, 2000, &vi_), kSuccess);
    // Kept short because the cases that expect kErrorTimeout sit out the full time. The 2000
    // passed to viOpen is a separate limit for the open.
    ASSERT_EQ(viSetAttribute(vi_, kAttrTmoValue, 200), kSuccess);
  }
  void TearDown() override {
    // vi_ is 0 after a skipped SetUp and in the test that closes the session itself.
    if (vi_) viClose(vi_);
    LibraryTest::TearDown();
  }

  std::string ReadOnce(uint32_t count, ViStatus* status) {
    // One byte more than viRead may fill, preset to 0xAA. For a count of 2, buffer[2] must still
    // hold 0xAA afterwards.
    std::vector<ViByte> buffer(count + 1, 0xAA);
    uint32_t got = 0;
    *status = viRead(vi_, buffer.data(), count, &got);
    EXPECT_EQ(buffer[count], 0xAA) << "viRead wrote beyond its count";
    // The smaller of the two lengths keeps the copy inside the buffer even if viRead reports more
    // than it was allowed.
    return std::string(buffer.begin(), buffer.begin() + std::min(got, count));
  }
  ViStatus Write(const std::string& text, uint32_t* written) {
    return viWrite(vi_, reinterpret_cast<const ViByte*>(text.data()),
                   static_cast<uint32_t>(text.size()), written);
  }
  int master() const { return pty_->master(); }

  // Held by pointer so that SetUp can catch a failing constructor and a test can hang up the line
  // with reset().
  std::unique_ptr<testing::PseudoTerminal> pty_;
  ViSession vi_ = 0;
};

TEST_F(SerialIoTest, AQueryPassesTheLineUnchangedBothWays) {
  uint32_t written = 0;
  ASSERT_EQ(Write("*IDN?\r\n", &written), kSuccess);
  EXPECT_EQ(written, 7u);
  // No echo, no CR/LF translation on either side.
  EXPECT_EQ(testing::ReceiveUpTo(master(), 7, kPeerWaitMs), "*IDN?\r\n");
  ASSERT_TRUE(testing::SendAll(master(), "Quendrix,PSU-3,17,1.0\r\n"));
  ViStatus status;
  // The reply has 23 bytes, far below 256, so the newline has to end this read and not the count.
  EXPECT_EQ(ReadOnce(256, &status), "Quendrix,PSU-3,17,1.0\r\n");
  EXPECT_EQ(status, kSuccess);  // the default END_IN: the term char is END
}

// One row: the three settings, what the master sends, and the status and bytes expected from a
// single viRead. A time-out row still expects the bytes that came before it.
struct EndInCase {
  const char* what;
  uint16_t endIn;
  bool termCharEnabled, suppressEnd;
  std::string sent;
  ViStatus status;
  std::string read;
};

TEST_F(SerialIoTest, EndInDecidesWhatEndsARead) {
  // A newline that acts as END gives kSuccess; one that matches the enabled term char gives
  // kSuccessTermChar. In the last row 'a' (0x61) and 'b' (0x62) have the top bit clear and 0xE3
  // has it set, so the read ends after three bytes, returns that byte unaltered and leaves "zz".
  const EndInCase cases[] = {
      {"term char is END", kAsrlEndTermChar, false, false, "one\ntwo", kSuccess, "one\n"},
      {"END suppressed, term char off", kAsrlEndTermChar, false, true, "one\n", kErrorTimeout,
       "one\n"},
      {"END suppressed, term char on", kAsrlEndTermChar, true, true, "one\ntwo", kSuccessTermChar,
       "one\n"},
      {"no END, term char off", kAsrlEndNone, false, false, "one\n", kErrorTimeout, "one\n"},
      {"no END, term char on", kAsrlEndNone, true, false, "one\ntwo", kSuccessTermChar, "one\n"},
      {"last bit", kAsrlEndLastBit, false, false, "ab\xE3zz", kSuccess, "ab\xE3"},
  };
  for (const EndInCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The rows share one session and attributes persist, so all three are set anew for every row.
    ASSERT_EQ(viSetAttribute(vi_, kAttrAsrlEndIn, c.endIn), kSuccess);
    ASSERT_EQ(viSetAttribute(vi_, kAttrTermCharEn, c.termCharEnabled), kSuccess);
    ASSERT_EQ(viSetAttribute(vi_, kAttrSuppressEndEn, c.suppressEnd), kSuccess);
    ASSERT_TRUE(testing::SendAll(master(), c.sent));
    ViStatus status;
    // 64 is more than any row sends, so the count cannot be what ends the read.
    EXPECT_EQ(ReadOnce(64, &status), c.read);
    EXPECT_EQ(status, c.status);
    // Drops what the row left behind, such as "two" or "zz", which the next row would otherwise
    // read first.
    ASSERT_EQ(viFlush(vi_, kIoInBufDiscard), kSuccess);
  }
}

struct EndOutCase {
  const char* what;
  uint16_t endOut;
  bool sendEnd;
  std::string written, onTheLine;
};

TEST_F(SerialIoTest, EndOutDecidesHowAWriteEnds) {
  // In last-bit mode the top bit marks the end, so it is cleared on earlier bytes and set on the
  // last: 0xE1 becomes 'a' (0x61), 'b' stays, 'c' (0x63) becomes 0xE3. With END off the same bytes
  // pass untouched.
  const EndOutCase cases[] = {
      {"none", kAsrlEndNone, true, "MEAS?", "MEAS?"},
      {"term char appended", kAsrlEndTermChar, true, "MEAS?", "MEAS?\n"},
      {"term char, END off", kAsrlEndTermChar, false, "MEAS?", "MEAS?"},
      {"last bit", kAsrlEndLastBit, true, "\xE1" "bc", "ab\xE3"},
      {"last bit, END off", kAsrlEndLastBit, false, "\xE1" "bc", "\xE1" "bc"},
  };
  for (const EndOutCase& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(viSetAttribute(vi_, kAttrAsrlEndOut, c.endOut), kSuccess);
    ASSERT_EQ(viSetAttribute(vi_, kAttrSendEndEn, c.sendEnd), kSuccess);
    uint32_t written = 0;
    ASSERT_EQ(Write(c.written, &written), kSuccess);
    EXPECT_EQ(written, c.written.size());  // an appended term char is not the caller's
    EXPECT_EQ(testing::ReceiveUpTo(master(), c.onTheLine.size(), kPeerWaitMs), c.onTheLine);
    EXPECT_EQ(testing::ReceiveUpTo(master(), 1, 20), "");  // and nothing more
  }
}

TEST_F(SerialIoTest, EndSettingsOutsideTheStandardAreRefused) {
  // A break is refused as the end of input, yet accepted for output at the end of this test.
  EXPECT_EQ(viSetAttribute(vi_, kAttrAsrlEndIn, kAsrlEndBreak), kErrorNsupAttrState);
  EXPECT_EQ(viSetAttribute(vi_, kAttrAsrlEndIn, 7), kErrorNsupAttrState);
  EXPECT_EQ(viSetAttribute(vi_, kAttrAsrlEndOut, 4), kErrorNsupAttrState);
  // The refused calls must leave the earlier values in force, here the defaults: term char for
  // input, none for output.
  EXPECT_EQ(Value<ViUInt16>(vi_, kAttrAsrlEndIn), kAsrlEndTermChar);
  EXPECT_EQ(Value<ViUInt16>(vi_, kAttrAsrlEndOut), kAsrlEndNone);
  EXPECT_EQ(viSetAttribute(vi_, kAttrAsrlEndOut, kAsrlEndBreak), kSuccess);
}

TEST_F(SerialIoTest, ALineWhoseOtherSideClosesMidReplyLosesTheConnection) {
  uint32_t written = 0;
  ASSERT_EQ(Write("MEAS?\n", &written), kSuccess);
  ASSERT_EQ(testing::ReceiveUpTo(master(), 6, kPeerWaitMs), "MEAS?\n");
  ASSERT_TRUE(testing::SendAll(master(), "12.5"));  // no END: the reply is cut short
  ViStatus status;
  ASSERT_EQ(viSetAttribute(vi_, kAttrTmoValue, kPeerWaitMs), kSuccess);
  // The count ends this read and leaves ".5" outstanding, so the next read has to deliver data and
  // report the lost line in one call.
  EXPECT_EQ(ReadOnce(2, &status), "12");
  EXPECT_EQ(status, kSuccessMaxCount);
  pty_.reset();  // the master side goes away; the close must end the read, not the time-out
  EXPECT_EQ(ReadOnce(64, &status), ".5");
  EXPECT_EQ(status, kErrorConnLost);
  // The loss is lasting: with the data used up, further reads and writes report the same error.
  EXPECT_EQ(ReadOnce(64, &status), "");
  EXPECT_EQ(status, kErrorConnLost);
  EXPECT_EQ(Write("x", &written), kErrorConnLost);
}

TEST_F(SerialIoTest, NoDescriptorIsLeftOpenAfterClose) {
  // The fixture's own session must be gone before the baseline is taken, or its descriptors would
  // count as part of it. Clearing vi_ keeps TearDown from closing it a second time.
  ASSERT_EQ(viClose(vi_), kSuccess);
  vi_ = 0;
  const std::set<int> before = zu::testing::OpenDescriptors();
  for (int i = 0; i < 3; ++i) {
    ViSession vi = 0;
    ASSERT_EQ(viOpen(rm_, "ASRL1::INSTR", 0, 2000, &vi), kSuccess);
    uint32_t n = 0;
    ASSERT_EQ(viWrite(vi, reinterpret_cast<const ViByte*>("x\n"), 2, &n), kSuccess);
    // Checked while the session is open, since after viClose there would be no new descriptors
    // left to examine.
    EXPECT_TRUE(zu::testing::InheritableSince(before).empty());
    EXPECT_EQ(viClose(vi), kSuccess);
  }
  EXPECT_EQ(zu::testing::OpenDescriptors(), before);
}

}  // namespace
}  // namespace simvisa
