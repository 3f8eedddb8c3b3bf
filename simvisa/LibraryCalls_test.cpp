// The calls around message I/O: the transfer attributes with their types and defaults,
// event calls for sessions that produce no events, viStatusDesc, and the operations the
// library does not implement.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "simvisa/LockStatus.h"
#include "simvisa/LibraryFixture.h"

namespace simvisa {
namespace {

using testing::LibraryTest;

constexpr ViEventType kAllEnabledEvents = 0x3FFF7FFFu;
constexpr ViEventType kServiceRequest = 0x3FFF200Bu;
constexpr ViUInt16 kQueue = 1, kAllMechanisms = 0xFFFF;

class CallsTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    Describe("resources:\n  GPIB0::5::INSTR: {}\n  ASRL2::INSTR: {}\n  PXI0::1::BACKPLANE: {}\n");
    ASSERT_EQ(viOpen(rm_, "GPIB0::5::INSTR", 0, 2000, &gpib_), kSuccess);
    ASSERT_EQ(viOpen(rm_, "ASRL2::INSTR", 0, 2000, &serial_), kSuccess);
  }
  ViSession gpib_ = 0, serial_ = 0;
};

TEST_F(CallsTest, TransferAttributesHaveTheStandardsTypesAndDefaults) {
  // VI_ATTR_TERMCHAR is a ViUInt8: exactly one byte is written.
  unsigned char bytes[4];
  std::memset(bytes, 0xAA, sizeof bytes);
  ASSERT_EQ(viGetAttribute(gpib_, kAttrTermChar, bytes), kSuccess);
  EXPECT_EQ(bytes[0], '\n');
  EXPECT_EQ(bytes[1], 0xAA);
  EXPECT_EQ(Value<ViUInt16>(gpib_, kAttrTermCharEn), 0);
  EXPECT_EQ(Value<ViUInt16>(gpib_, kAttrSendEndEn), 1);
  EXPECT_EQ(Value<ViUInt16>(gpib_, kAttrSuppressEndEn), 0);
  EXPECT_EQ(Value<ViUInt32>(gpib_, kAttrTmoValue), 2000u);
  EXPECT_EQ(Value<ViUInt16>(serial_, kAttrAsrlEndIn), kAsrlEndTermChar);
  EXPECT_EQ(Value<ViUInt16>(serial_, kAttrAsrlEndOut), kAsrlEndNone);

  ASSERT_EQ(viSetAttribute(gpib_, kAttrTermChar, '\r'), kSuccess);
  EXPECT_EQ(Value<unsigned char>(gpib_, kAttrTermChar), '\r');
  EXPECT_EQ(viSetAttribute(gpib_, kAttrTermChar, 0x100), kErrorNsupAttrState);
  EXPECT_EQ(viSetAttribute(gpib_, kAttrTermCharEn, 2), kErrorNsupAttrState);
  ASSERT_EQ(viSetAttribute(gpib_, kAttrTmoValue, kTimeoutInfinite), kSuccess);
  EXPECT_EQ(Value<ViUInt32>(gpib_, kAttrTmoValue), kTimeoutInfinite);

  // Serial END modes only on serial sessions; no transfer attributes on a backplane.
  ViUInt16 mode;
  EXPECT_EQ(viGetAttribute(gpib_, kAttrAsrlEndIn, &mode), kErrorNsupAttr);
  EXPECT_EQ(viSetAttribute(gpib_, kAttrAsrlEndOut, 0), kErrorNsupAttr);
  ViSession backplane = 0;
  ASSERT_EQ(viOpen(rm_, "PXI0::1::BACKPLANE", 0, 2000, &backplane), kSuccess);
  EXPECT_EQ(viGetAttribute(backplane, kAttrTermChar, bytes), kErrorNsupAttr);
  EXPECT_EQ(viGetAttribute(rm_, kAttrTermCharEn, &mode), kErrorNsupAttr);
}

TEST_F(CallsTest, TransferAttributesCannotBeDescribed) {
  Describe("resources:\n  GPIB0::6::INSTR:\n    attributes:\n      VI_ATTR_TERMCHAR: 13\n");
  ViSession vi = 0;
  EXPECT_EQ(viOpen(rm_, "GPIB0::6::INSTR", 0, 2000, &vi), kErrorInvSetup);
}

TEST_F(CallsTest, EventCallsAnswerAsForASessionWithoutEvents) {
  for (ViSession vi : {gpib_, serial_, rm_}) {
    SCOPED_TRACE(vi);
    EXPECT_EQ(viDisableEvent(vi, kAllEnabledEvents, kAllMechanisms), kSuccessEventDisabled);
    EXPECT_EQ(viDiscardEvents(vi, kAllEnabledEvents, kAllMechanisms), kSuccessQueueEmpty);
    EXPECT_EQ(viDisableEvent(vi, kAllEnabledEvents, kQueue), kSuccessEventDisabled);
    EXPECT_EQ(viEnableEvent(vi, kServiceRequest, kQueue, 0), kErrorInvEvent);
    EXPECT_EQ(viDisableEvent(vi, kServiceRequest, kQueue), kErrorInvEvent);
    EXPECT_EQ(viDisableEvent(vi, kAllEnabledEvents, 0x10), kErrorInvMech);
    EXPECT_EQ(viInstallHandler(vi, kServiceRequest, nullptr, nullptr), kErrorInvEvent);
    ViEventType type = 1;
    ViEvent event = 1;
    EXPECT_EQ(viWaitOnEvent(vi, kAllEnabledEvents, 0, &type, &event), kErrorNotEnabled);
    EXPECT_EQ(type, 0u);
    EXPECT_EQ(event, 0u);
  }
  EXPECT_EQ(viDisableEvent(0xDEAD, kAllEnabledEvents, kAllMechanisms), kErrorInvObject);
  EXPECT_EQ(viDiscardEvents(0xDEAD, kAllEnabledEvents, kAllMechanisms), kErrorInvObject);
  EXPECT_EQ(viEnableEvent(0xDEAD, kServiceRequest, kQueue, 0), kErrorInvObject);
}

TEST_F(CallsTest, StatusDescNamesTheCode) {
  char desc[256];
  const std::pair<ViStatus, const char*> named[] = {
      {kErrorTimeout, "VI_ERROR_TMO: "},
      {kSuccessMaxCount, "VI_SUCCESS_MAX_CNT: "},
      {kErrorConnLost, "VI_ERROR_CONN_LOST: "},
      // What viLock and viUnlock give, and what a locked resource refuses with.
      {simvisa::kSuccessNestedShared, "VI_SUCCESS_NESTED_SHARED: "},
      {simvisa::kSuccessNestedExclusive, "VI_SUCCESS_NESTED_EXCLUSIVE: "},
      {simvisa::kErrorRsrcLocked, "VI_ERROR_RSRC_LOCKED: "},
      {simvisa::kErrorInvLockType, "VI_ERROR_INV_LOCK_TYPE: "},
      {simvisa::kErrorInvAccessKey, "VI_ERROR_INV_ACCESS_KEY: "},
      {simvisa::kErrorSesnNotLocked, "VI_ERROR_SESN_NLOCKED: "},
  };
  for (const auto& [status, name] : named) {
    ASSERT_EQ(viStatusDesc(gpib_, status, desc), kSuccess) << name;
    EXPECT_EQ(std::string(desc).rfind(name, 0), 0u) << desc;
  }
  EXPECT_EQ(viStatusDesc(rm_, static_cast<ViStatus>(0xBFFF7777u), desc), kWarnUnknownStatus);
  EXPECT_NE(std::string(desc).find("0xBFFF7777"), std::string::npos) << desc;
  EXPECT_EQ(viStatusDesc(rm_, kSuccess, nullptr), kErrorUserBuf);
  EXPECT_EQ(viStatusDesc(0xDEAD, kSuccess, desc), kErrorInvObject);
}

TEST_F(CallsTest, NullBuffersAreRefusedAndCountsMayBeLeftOut) {
  uint32_t n = 7;
  EXPECT_EQ(viRead(gpib_, nullptr, 10, &n), kErrorUserBuf);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(viWrite(gpib_, nullptr, 3, &n), kErrorUserBuf);
  EXPECT_EQ(viReadSTB(gpib_, nullptr), kErrorUserBuf);
  // A count of zero needs no buffer, and the returned count may be left out.
  EXPECT_EQ(viRead(gpib_, nullptr, 0, nullptr), kSuccessMaxCount);
  EXPECT_EQ(viWrite(gpib_, reinterpret_cast<const ViByte*>("*CLS\n"), 5, nullptr), kSuccess);
}

TEST_F(CallsTest, OperationsNotImplementedSaySoInsteadOfMissing) {
  char key[256];
  ViUInt8 byte = 0;
  ViUInt32 n = 0;
  EXPECT_EQ(viAssertTrigger(gpib_, 0), kErrorNsupOper);
  // Locks are implemented (LibraryLocks_test.cpp): an unlocked resource grants one at once.
  EXPECT_EQ(viLock(gpib_, 1, 0, nullptr, key), kSuccess);
  EXPECT_EQ(viUnlock(gpib_), kSuccess);
  EXPECT_EQ(viIn8(gpib_, 1, 0, &byte), kErrorNsupOper);
  EXPECT_EQ(viGpibSendIFC(gpib_), kErrorNsupOper);
  EXPECT_EQ(viReadToFile(gpib_, "/dev/null", 1, &n), kErrorNsupOper);
  EXPECT_EQ(viAssertTrigger(0xDEAD, 0), kErrorInvObject);
  uint16_t type = 0, number = 0;
  EXPECT_EQ(viParseRsrc(rm_, "GPIB0::5::INSTR", &type, &number), kSuccess);
  EXPECT_EQ(type, kIntfGpib);
  byte = 9;
  viPeek8(gpib_, nullptr, &byte);
  EXPECT_EQ(byte, 0);
}

}  // namespace
}  // namespace simvisa
