// TCPIP INSTR sessions of libvisa.so on a VXI-11 instrument of zu-siminstr, found through
// its portmapper on port 111 inside a network namespace the test makes for itself.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "foundation/testing/FileContents.h"
#include "foundation/testing/NetworkNamespace.h"
#include "foundation/testing/OpenDescriptors.h"
#include "foundation/testing/ServerProcess.h"
#include "simvisa/LibraryFixture.h"
#include "simvisa/LockStatus.h"

namespace simvisa {
namespace testing {
namespace {

constexpr const char* kInstrument = "TCPIP0::127.0.0.1::inst0::INSTR";

class LibraryVxi11 : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    if (!ns_.available()) GTEST_SKIP() << "no network namespace: " << ns_.whyNot();
  }
  void TearDown() override {
    if (server_) {
      EXPECT_EQ(server_->Stop(), 0);
    }
    LibraryTest::TearDown();
  }
  void StartInstrument() {
    const std::string path = dir_.File("instruments.yaml");
    std::ofstream(path) << "instruments:\n"
                           "  - name: dmm\n"
                           "    serve: vxi11\n"
                           "    idn: Quendrix,DM3058,Q1,1.0\n"
                           "    dialogues:\n"
                           "      - {q: 'READ?', r: '+1.5;+2.5'}\n";
    log_ = dir_.File("requests.log");
    server_ = std::make_unique<zu::testing::ServerProcess>(ZU_SIMINSTR_PROGRAM,
                                                           std::vector<std::string>{path, "--log", log_});
    ASSERT_FALSE(server_->LinesUntil("ready").empty()) << "zu-siminstr did not get ready";
  }

  zu::testing::NetworkNamespace ns_;
  std::string log_;
  std::unique_ptr<zu::testing::ServerProcess> server_;
};

TEST_F(LibraryVxi11, ASessionQueriesTheInstrumentAndReadsEndAsTheStandardSays) {
  StartInstrument();
  const std::set<int> before = zu::testing::OpenDescriptors();
  ViSession vi = 0;
  ASSERT_EQ(viOpen(rm_, kInstrument, 0, 0, &vi), kSuccess);
  EXPECT_EQ(Text(vi, kAttrTcpipAddr), "127.0.0.1");

  ASSERT_EQ(Write(vi, "*IDN?\n"), kSuccess);
  EXPECT_EQ(Read(vi, 256), std::make_pair(kSuccess, std::string("Quendrix,DM3058,Q1,1.0\n")));

  ASSERT_EQ(Write(vi, "READ?\n"), kSuccess);
  ReadsToTermCharThenCountThenEnd(vi);

  // Nothing to read: the time-out fires.
  ASSERT_EQ(viSetAttribute(vi, kAttrTmoValue, 100), kSuccess);
  EXPECT_EQ(Read(vi, 256), std::make_pair(kErrorTimeout, std::string()));

  ViUInt16 stb = 0xFFFF;
  ASSERT_EQ(Write(vi, "*IDN?\n"), kSuccess);
  ASSERT_EQ(viReadSTB(vi, &stb), kSuccess);
  EXPECT_EQ(stb, 0x10);
  ASSERT_EQ(viClear(vi), kSuccess);
  ASSERT_EQ(viReadSTB(vi, &stb), kSuccess);
  EXPECT_EQ(stb, 0x00);
  EXPECT_EQ(viFlush(vi, kReadBuf), kSuccess);
  EXPECT_EQ(viFlush(vi, 0), kErrorInvMask);

  EXPECT_EQ(viClose(vi), kSuccess);
  EXPECT_EQ(zu::testing::OpenDescriptors(), before) << "a descriptor is left open after viClose";
  ASSERT_EQ(server_->Stop(), 0);
  server_.reset();
  EXPECT_NE(zu::testing::ReadFileOr(log_, "").find("destroy_link"), std::string::npos);
}

TEST_F(LibraryVxi11, EndIsSentOnlyWhenEnabledAndASuppressedEndDoesNotEndARead) {
  StartInstrument();
  ViSession vi = 0;
  ASSERT_EQ(viOpen(rm_, kInstrument, 0, 0, &vi), kSuccess);
  // Without END the instrument waits for the rest of the message.
  ASSERT_EQ(viSetAttribute(vi, kAttrSendEndEn, 0), kSuccess);
  ASSERT_EQ(Write(vi, "*ID"), kSuccess);
  ASSERT_EQ(viSetAttribute(vi, kAttrSendEndEn, 1), kSuccess);
  ASSERT_EQ(Write(vi, "N?"), kSuccess);
  const std::string identity = "Quendrix,DM3058,Q1,1.0\n";
  EXPECT_EQ(Read(vi, 256), std::make_pair(kSuccess, identity));
  const std::string requests = zu::testing::ReadFileOr(log_, "");
  EXPECT_NE(requests.find("device_write 3 bytes\n"), std::string::npos) << requests;
  EXPECT_NE(requests.find("device_write 2 bytes END\n"), std::string::npos) << requests;

  // END suppressed: the read goes on after the answer's END and runs into the time-out,
  // with every byte of the answer counted; the term char still ends it.
  ASSERT_EQ(viSetAttribute(vi, kAttrSuppressEndEn, 1), kSuccess);
  ASSERT_EQ(viSetAttribute(vi, kAttrTmoValue, 200), kSuccess);
  ASSERT_EQ(Write(vi, "*IDN?\n"), kSuccess);
  EXPECT_EQ(Read(vi, 256), std::make_pair(kErrorTimeout, identity));
  ASSERT_EQ(viSetAttribute(vi, kAttrTermChar, '\n'), kSuccess);
  ASSERT_EQ(viSetAttribute(vi, kAttrTermCharEn, 1), kSuccess);
  ASSERT_EQ(Write(vi, "*IDN?\n"), kSuccess);
  EXPECT_EQ(Read(vi, 256), std::make_pair(kSuccessTermChar, identity));
  EXPECT_EQ(viClose(vi), kSuccess);
}

TEST_F(LibraryVxi11, TheDeviceNameOfTheResourceNameReachesCreateLink) {
  StartInstrument();
  ViSession vi = 0;
  EXPECT_EQ(viOpen(rm_, "TCPIP0::127.0.0.1::inst7::INSTR", 0, 0, &vi), kErrorRsrcNotFound);
  EXPECT_NE(zu::testing::ReadFileOr(log_, "").find("create_link \"inst7\" -> error 3"), std::string::npos);
  ASSERT_EQ(viOpen(rm_, "TCPIP0::127.0.0.1::INSTR", 0, 0, &vi), kSuccess);  // inst0 by default
  viClose(vi);
}

TEST_F(LibraryVxi11, AnExclusiveLockIsTheInstrumentsLockToo) {
  StartInstrument();
  ViSession holder = 0, sameName = 0, otherName = 0;
  ASSERT_EQ(viOpen(rm_, kInstrument, 0, 0, &holder), kSuccess);
  ASSERT_EQ(viOpen(rm_, kInstrument, 0, 0, &sameName), kSuccess);
  // Another name of the same instrument (127.1 is 127.0.0.1 written short, still a numeric
  // address, so no resolver is asked): the library sees another resource, the instrument
  // another link.
  ASSERT_EQ(viOpen(rm_, "TCPIP0::127.1::inst0::INSTR", 0, 0, &otherName), kSuccess);
  ViUInt32 written = 0;
  ASSERT_EQ(viLock(holder, kLockExclusive, 1000, nullptr, nullptr), kSuccess);
  EXPECT_NE(zu::testing::ReadFileOr(log_, "").find("device_lock link 1 -> locked"), std::string::npos);
  EXPECT_EQ(viWrite(sameName, reinterpret_cast<ViConstBuf>("*IDN?\n"), 6, &written), kErrorRsrcLocked);  // the library's lock
  EXPECT_EQ(viWrite(otherName, reinterpret_cast<ViConstBuf>("*IDN?\n"), 6, &written), kErrorRsrcLocked);  // the instrument's
  // The instrument refuses the other link's lock, and the library does not keep its own.
  EXPECT_EQ(viLock(otherName, kLockExclusive, 100, nullptr, nullptr), kErrorRsrcLocked);
  EXPECT_EQ(Value<ViUInt32>(otherName, kAttrRsrcLockState), kNoLock);
  EXPECT_EQ(viUnlock(otherName), kErrorSesnNotLocked);
  ASSERT_EQ(Write(holder, "*IDN?\n"), kSuccess);
  EXPECT_EQ(Read(holder, 256).first, kSuccess);

  // A nested level keeps the instrument's lock; the last unlock lets it go.
  ASSERT_EQ(viLock(holder, kLockExclusive, 1000, nullptr, nullptr), kSuccessNestedExclusive);
  ASSERT_EQ(viUnlock(holder), kSuccessNestedExclusive);
  EXPECT_EQ(viWrite(otherName, reinterpret_cast<ViConstBuf>("*IDN?\n"), 6, &written), kErrorRsrcLocked);
  ASSERT_EQ(viUnlock(holder), kSuccess);
  EXPECT_NE(zu::testing::ReadFileOr(log_, "").find("device_unlock link 1 -> unlocked"), std::string::npos);
  EXPECT_EQ(Write(otherName, "*IDN?\n"), kSuccess);
  EXPECT_EQ(Read(otherName, 256).first, kSuccess);

  // Closing the holder ends its link and with it the instrument's lock.
  ASSERT_EQ(viLock(holder, kLockExclusive, 1000, nullptr, nullptr), kSuccess);
  ASSERT_EQ(viClose(holder), kSuccess);
  ASSERT_EQ(viLock(otherName, kLockExclusive, 1000, nullptr, nullptr), kSuccess);
  EXPECT_EQ(viWrite(sameName, reinterpret_cast<ViConstBuf>("*IDN?\n"), 6, &written), kErrorRsrcLocked);
  // A shared lock stays the library's: VXI-11 has none.
  ASSERT_EQ(viUnlock(otherName), kSuccess);
  char key[256] = "";
  ASSERT_EQ(viLock(sameName, kLockShared, 1000, nullptr, key), kSuccess);
  EXPECT_EQ(Write(otherName, "*IDN?\n"), kSuccess);
  EXPECT_EQ(Read(otherName, 256).first, kSuccess);
}

TEST_F(LibraryVxi11, AHostWithoutAPortmapperIsNotFound) {
  ViSession vi = 0;
  EXPECT_EQ(viOpen(rm_, kInstrument, 0, 0, &vi), kErrorRsrcNotFound);
}

}  // namespace
}  // namespace testing
}  // namespace simvisa
