// TCPIP INSTR sessions of libvisa.so on zu-siminstr's HiSLIP instrument on 127.0.0.1:
// queries, reads that end at END, the term char or the count, the time-out, device clear and
// the status byte, as callers see them through the library.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "foundation/testing/OpenDescriptors.h"
#include "simvisa/HislipInstrumentFixture.h"
#include "simvisa/LibraryFixture.h"

namespace simvisa {
namespace testing {
namespace {

using LibraryHislip = LibraryTest;

TEST_F(LibraryHislip, ASessionQueriesReadsToEndTermCharOrCountAndTimesOut) {
  HislipInstrument instrument(dir_);
  ASSERT_NE(instrument.port(), 0) << "zu-siminstr did not get ready";
  const std::set<int> before = zu::testing::OpenDescriptors();
  ViSession vi = 0;
  ASSERT_EQ(viOpen(rm_, instrument.Resource().c_str(), 0, 0, &vi), kSuccess);
  EXPECT_EQ(Text(vi, kAttrTcpipAddr), "127.0.0.1");

  ASSERT_EQ(Write(vi, "*IDN?\n"), kSuccess);
  EXPECT_EQ(Read(vi, 256), std::make_pair(kSuccess, std::string("Quendrix,DSO-7104,Q7104A,2.1\n")));
  // A write without END, then the query with it: one program message.
  ASSERT_EQ(viSetAttribute(vi, kAttrSendEndEn, 0), kSuccess);
  ASSERT_EQ(Write(vi, "REA"), kSuccess);
  ASSERT_EQ(viSetAttribute(vi, kAttrSendEndEn, 1), kSuccess);
  ASSERT_EQ(Write(vi, "D?"), kSuccess);
  ReadsToTermCharThenCountThenEnd(vi);

  // A large answer in pieces: every piece but the last ends at the count, the last at END.
  ASSERT_EQ(Write(vi, "BIG?\n"), kSuccess);
  std::string big;
  ViStatus status = kSuccessMaxCount;
  for (int pieces = 0; status == kSuccessMaxCount && pieces < 100; ++pieces) {
    auto [s, piece] = Read(vi, 65536);
    status = s;
    big += piece;
  }
  EXPECT_EQ(status, kSuccess);
  EXPECT_EQ(big, std::string(kHislipBigAnswer - 1, 'x') + "\n");

  // END suppressed: the read goes on past the answer into the time-out, every byte counted.
  ASSERT_EQ(viSetAttribute(vi, kAttrTmoValue, 150), kSuccess);
  ASSERT_EQ(viSetAttribute(vi, kAttrSuppressEndEn, 1), kSuccess);
  ASSERT_EQ(Write(vi, "*IDN?\n"), kSuccess);
  EXPECT_EQ(Read(vi, 256), std::make_pair(kErrorTimeout, std::string("Quendrix,DSO-7104,Q7104A,2.1\n")));
  ASSERT_EQ(viSetAttribute(vi, kAttrSuppressEndEn, 0), kSuccess);
  // Nothing to read: the time-out fires.
  EXPECT_EQ(Read(vi, 256), std::make_pair(kErrorTimeout, std::string()));

  EXPECT_EQ(viClose(vi), kSuccess);
  EXPECT_EQ(zu::testing::OpenDescriptors(), before) << "a descriptor is left open after viClose";
  EXPECT_TRUE(instrument.LogGets("session 1 closed")) << instrument.Log();
  ASSERT_EQ(instrument.Stop(), 0);
  const std::string log = instrument.Log();
  EXPECT_NE(log.find("Initialize \"hislip0\" version 1.0 -> session 1"), std::string::npos) << log;
  EXPECT_NE(log.find("AsyncInitialize session 1"), std::string::npos) << log;
  EXPECT_NE(log.find("AsyncMaximumMessageSize 16777216 -> 1048576"), std::string::npos) << log;
  EXPECT_NE(log.find("session 1 closed"), std::string::npos) << log;
}

TEST_F(LibraryHislip, ClearDropsTheAnswerAndTheStatusByteTellsWhatHappened) {
  HislipInstrument instrument(dir_);
  ASSERT_NE(instrument.port(), 0);
  ViSession vi = 0;
  ASSERT_EQ(viOpen(rm_, instrument.Resource().c_str(), 0, 0, &vi), kSuccess);
  ViUInt16 stb = 0xFFFF;
  ASSERT_EQ(viReadSTB(vi, &stb), kSuccess);
  EXPECT_EQ(stb, 0x00);
  // MAV from the answer's sending until the library says (RMT delivered) it was read whole.
  ASSERT_EQ(Write(vi, "*IDN?\n"), kSuccess);
  ASSERT_EQ(viReadSTB(vi, &stb), kSuccess);
  EXPECT_EQ(stb, 0x10);
  EXPECT_EQ(Read(vi, 4), std::make_pair(kSuccessMaxCount, std::string("Quen")));
  ASSERT_EQ(viReadSTB(vi, &stb), kSuccess);
  EXPECT_EQ(stb, 0x10) << "a part read is not delivered";
  EXPECT_EQ(Read(vi, 256).first, kSuccess);
  ASSERT_EQ(viReadSTB(vi, &stb), kSuccess);
  EXPECT_EQ(stb, 0x00);
  // An unknown command sets the event summary bit.
  ASSERT_EQ(Write(vi, "BOGUS\n"), kSuccess);
  ASSERT_EQ(viReadSTB(vi, &stb), kSuccess);
  EXPECT_EQ(stb, 0x20);
  ASSERT_EQ(Write(vi, "*CLS\n"), kSuccess);
  // An answer that was not read is gone after viClear; the session goes on.
  ASSERT_EQ(Write(vi, "*IDN?\n"), kSuccess);
  ASSERT_EQ(viClear(vi), kSuccess);
  ASSERT_EQ(viSetAttribute(vi, kAttrTmoValue, 150), kSuccess);
  EXPECT_EQ(Read(vi, 256), std::make_pair(kErrorTimeout, std::string()));
  ASSERT_EQ(viReadSTB(vi, &stb), kSuccess);
  EXPECT_EQ(stb, 0x00);
  ASSERT_EQ(Write(vi, "*IDN?\n"), kSuccess);
  EXPECT_EQ(Read(vi, 256).second, "Quendrix,DSO-7104,Q7104A,2.1\n");
  EXPECT_EQ(viFlush(vi, 0), kErrorInvMask);
  EXPECT_EQ(viClose(vi), kSuccess);
  const std::string log = instrument.Log();
  EXPECT_NE(log.find("AsyncDeviceClear -> AsyncDeviceClearAcknowledge"), std::string::npos) << log;
  EXPECT_NE(log.find("DeviceClearComplete 0x00 -> DeviceClearAcknowledge"), std::string::npos) << log;
  EXPECT_NE(log.find("AsyncStatusQuery -> 0x20"), std::string::npos) << log;
  EXPECT_NE(log.find("AsyncStatusQuery (RMT delivered) -> 0x00"), std::string::npos) << log;
}

TEST_F(LibraryHislip, AnInstrumentThatStopsEndsTheSessionsTransfersAndAnAbsentOneIsNotFound) {
  ViSession vi = 0;
  const std::string nobody = "TCPIP0::127.0.0.1::hislip0," + std::to_string(UnusedLoopbackPort()) + "::INSTR";
  EXPECT_EQ(viOpen(rm_, nobody.c_str(), 0, 0, &vi), kErrorRsrcNotFound);
  HislipInstrument instrument(dir_);
  ASSERT_NE(instrument.port(), 0);
  // Another sub-address is refused by the instrument.
  const std::string other = "TCPIP0::127.0.0.1::hislip3," + std::to_string(instrument.port()) + "::INSTR";
  EXPECT_EQ(viOpen(rm_, other.c_str(), 0, 0, &vi), kErrorRsrcNotFound);
  ASSERT_EQ(viOpen(rm_, instrument.Resource().c_str(), 0, 0, &vi), kSuccess);
  ASSERT_EQ(instrument.Stop(), 0);
  EXPECT_EQ(Read(vi, 256), std::make_pair(kErrorConnLost, std::string()));
  EXPECT_EQ(Read(vi, 256), std::make_pair(kErrorConnLost, std::string()));
  EXPECT_EQ(viClose(vi), kSuccess);
}

}  // namespace
}  // namespace testing
}  // namespace simvisa
