// viOpen, viGetAttribute and viSetAttribute on simulated instruments and on a real TCP
// connection to a loopback listener.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "simvisa/LibraryFixture.h"

namespace simvisa {
namespace {

using testing::LibraryTest;

// Sets up a simulated rack, opens its resources and compares statuses, attribute values and the
// exact bytes written; the later tests open sockets to a loopback listener instead. Most tests
// write this description first and open sessions after it. GPIB1 is listed as an interface without
// resources, so an address on it is not found, while GPIB2 appears nowhere and counts as not
// configured.
constexpr char kRack[] =
    "interfaces: [GPIB1]\n"
    "resources:\n"
    "  GPIB0::5::INSTR:\n"
    "  GPIB0::7::INSTR: {state: busy}\n"
    "  GPIB0::9::INSTR: {state: not-answering}\n"
    "  GPIB0::11::INSTR: {state: absent}\n"
    "  PXI0::CHASSIS2::SLOT5::INSTR:\n"
    "    attributes:\n"
    "      VI_ATTR_MANF_ID: 0x1093\n"
    "      VI_ATTR_MANF_NAME: Quendrix\n"
    "      VI_ATTR_MODEL_CODE: 0xBEEF\n"
    "      VI_ATTR_PXI_BUS_NUM: 4\n"
    "      VI_ATTR_PXI_ACTUAL_LWIDTH: 4\n"
    "      0x3FFF0200: true\n"
    "  PXI0::2::BACKPLANE:\n"
    "  USB0::0x1AB1::0x0588::DS1::INSTR:\n"
    "    attributes:\n"
    "      VI_ATTR_4882_COMPLIANT: true\n"
    "  TCPIP0::10.0.0.9::inst0::INSTR:\n"
    "    attributes:\n"
    "      VI_ATTR_TCPIP_ADDR: 10.0.0.9\n"
    "  ASRL4::INSTR:\n"
    "    accepts:\n"
    "      VI_ATTR_ASRL_BAUD: [9600, 19200]\n";

// Gives 0 when the open fails, so a caller that passes no status has to check the handle.
ViSession Open(ViSession rm, const std::string& name, ViStatus* status = nullptr) {
  ViSession vi = 0;
  ViStatus s = viOpen(rm, name.c_str(), 0, 0, &vi);
  if (status) *status = s;
  return vi;
}

// Maps each described state to the status of viOpen. Address 31 fails as a name, before any lookup
// matters, because GPIB primary addresses end at 30.
TEST_F(LibraryTest, OpenFollowsTheStateOfTheResource) {
  Describe(kRack);
  struct Case {
    const char* name;
    ViStatus status;
  } cases[] = {
      {"GPIB0::5::INSTR", kSuccess},
      {"GPIB0::7::INSTR", kErrorRsrcBusy},
      {"GPIB0::9::INSTR", kErrorTimeout},
      {"GPIB0::11::INSTR", kErrorRsrcNotFound},
      {"GPIB0::12::INSTR", kErrorRsrcNotFound},     // not described
      {"GPIB1::1::INSTR", kErrorRsrcNotFound},      // on a board with nothing on it
      {"GPIB2::1::INSTR", kErrorIntfNumNotConfigured},
      {"GPIB0::31::INSTR", kErrorInvRsrcName},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A non-zero start, so that the 0 expected after a failure must have been written by viOpen.
    ViSession vi = 77;
    EXPECT_EQ(viOpen(rm_, c.name, 0, 0, &vi), c.status);
    if (c.status == kSuccess) {
      EXPECT_NE(vi, 0u);
      EXPECT_EQ(viClose(vi), kSuccess);
      // A handle is dead after its first close; closing it again is reported as an error.
      EXPECT_EQ(viClose(vi), kErrorInvObject);
    } else {
      EXPECT_EQ(vi, 0u);
    }
  }
  ViSession vi = 0;
  // A lock access mode takes the lock (LibraryLocks_test.cpp); both lock types at once are no mode.
  EXPECT_EQ(viOpen(rm_, "GPIB0::5::INSTR", kExclusiveLock | kSharedLock, 0, &vi), kErrorInvAccMode);
  // The mode takes a lock as part of the open, and the viClose that follows gives it back.
  EXPECT_EQ(viOpen(rm_, "GPIB0::5::INSTR", kExclusiveLock, 0, &vi), kSuccess);
  viClose(vi);
  EXPECT_EQ(viOpen(rm_, "GPIB0::5::INSTR", kLoadConfig, 0, &vi), kSuccess);
  viClose(vi);
}

// A caller passes a variable of the attribute's own type, so one byte too many would overwrite its
// neighbour. Each value is read into a larger, pre-filled buffer to catch that.
TEST_F(LibraryTest, AttributesWriteExactlyTheSizeOfTheirType) {
  Describe(kRack);
  ViSession vi = Open(rm_, "PXI0::CHASSIS2::SLOT5::INSTR");
  ASSERT_NE(vi, 0u);
  struct Case {
    ViAttr attr;
    size_t size;
    int64_t value;  // as the type reads it
  } cases[] = {
      {kAttrManfId, 2, 0x1093},       {kAttrModelCode, 2, 0xBEEF},
      {kAttrPxiChassis, 2, 2},        {kAttrSlot, 2, 5},
      {kAttrPxiBusNum, 2, 4},         {kAttrPxiActualLwidth, 2, 4},
      {kAttrPxiMaxLwidth, 2, -1},     {kAttrPxiVendorFlag, 2, 1},
      {kAttrPxiIsExpress, 2, 0},      {kAttrIntfType, 2, kIntfPxi},
      {kAttrIntfNum, 2, 0},           {kAttrTmoValue, 4, 2000},
      {kAttrRsrcSpecVersion, 4, 0x00500800}, {kAttrUserData64, 8, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.attr);
    unsigned char buffer[16];
    // The pattern marks untouched bytes: for a 2-byte attribute, bytes 2 to 15 must still hold
    // 0xA5 after the call.
    std::memset(buffer, 0xA5, sizeof buffer);
    ASSERT_EQ(viGetAttribute(vi, c.attr, buffer), kSuccess);
    for (size_t i = c.size; i < sizeof buffer; ++i) EXPECT_EQ(buffer[i], 0xA5) << "byte " << i;
    int64_t got = 0;
    if (c.size == 2) {
      int16_t s;
      uint16_t u;
      std::memcpy(&s, buffer, 2);
      std::memcpy(&u, buffer, 2);
      // The sign of the expected value picks the reading. An unsigned -1 would come out as 65535,
      // and a signed 0xBEEF as -16657.
      got = c.value < 0 ? s : u;
    } else if (c.size == 4) {
      uint32_t u;
      std::memcpy(&u, buffer, 4);
      got = u;
    } else {
      std::memcpy(&got, buffer, 8);
    }
    EXPECT_EQ(got, c.value);
  }
  // Texts: at most 256 bytes with the terminator, nothing after it.
  char text[300];
  // Filled with a non-zero byte so that writes past the terminator show.
  std::memset(text, 0x5A, sizeof text);
  ASSERT_EQ(viGetAttribute(vi, kAttrManfName, text), kSuccess);
  EXPECT_STREQ(text, "Quendrix");
  // "Quendrix" takes bytes 0 to 7 and its terminator byte 8, so byte 9 is the first that must be
  // left alone.
  EXPECT_EQ(text[9], 0x5A);
  EXPECT_EQ(Text(vi, kAttrRsrcClass), "INSTR");
  EXPECT_EQ(Text(vi, kAttrRsrcName), "PXI0::CHASSIS2::SLOT5::INSTR");
  // The description gives no model name; the attribute is still supported and reads as empty text.
  EXPECT_EQ(Text(vi, kAttrModelName), "");
  EXPECT_EQ(Value<uint32_t>(vi, kAttrRmSession), rm_);
  viClose(vi);
}

// Many values here come from the resource name itself and not from the description, such as the
// USB manufacturer and serial number, the GPIB address and the chassis of the backplane.
TEST_F(LibraryTest, AttributesBelongToTheirKindOfSession) {
  Describe(kRack);
  ViSession gpib = Open(rm_, "GPIB0::5::INSTR");
  ViSession usb = Open(rm_, "USB0::0x1AB1::0x0588::DS1::INSTR");
  ViSession tcpip = Open(rm_, "TCPIP0::10.0.0.9::inst0::INSTR");
  ViSession backplane = Open(rm_, "PXI0::2::BACKPLANE");
  ASSERT_TRUE(gpib && usb && tcpip && backplane);
  EXPECT_EQ(Value<uint16_t>(gpib, kAttrGpibPrimaryAddr), 5);
  EXPECT_EQ(Value<uint16_t>(gpib, kAttrGpibSecondaryAddr), 0xFFFF);  // none
  EXPECT_EQ(Value<uint16_t>(usb, kAttrManfId), 0x1AB1);
  EXPECT_EQ(Value<uint16_t>(usb, kAttr4882Compliant), 1);
  EXPECT_EQ(Text(usb, kAttrUsbSerialNum), "DS1");
  // The name leaves the USB interface number out, which counts as 0.
  EXPECT_EQ(Value<int16_t>(usb, kAttrUsbIntfcNum), 0);
  EXPECT_EQ(Text(tcpip, kAttrTcpipHostname), "10.0.0.9");
  EXPECT_EQ(Text(tcpip, kAttrTcpipDeviceName), "inst0");
  EXPECT_EQ(Value<int16_t>(backplane, kAttrPxiChassis), 2);
  uint32_t value = 0;
  // From here on the attributes exist for some other kind of session, or for none, and the answer
  // is the same kErrorNsupAttr.
  EXPECT_EQ(viGetAttribute(gpib, kAttrManfId, &value), kErrorNsupAttr);
  EXPECT_EQ(viGetAttribute(gpib, kAttrTcpipAddr, &value), kErrorNsupAttr);
  EXPECT_EQ(viGetAttribute(tcpip, kAttrTcpipPort, &value), kErrorNsupAttr);  // SOCKET only
  EXPECT_EQ(viGetAttribute(usb, 0x3FFFFFF0u, &value), kErrorNsupAttr);
  EXPECT_EQ(viGetAttribute(gpib, kAttrRmFlags, &value), kErrorNsupAttr);
  // The reverse of the line above: the resource manager has flags but no resource name.
  EXPECT_EQ(viGetAttribute(rm_, kAttrRsrcName, &value), kErrorNsupAttr);
  for (ViSession vi : {gpib, usb, tcpip, backplane}) viClose(vi);
}

TEST_F(LibraryTest, SetAttributeChecksWritabilityAndTheType) {
  Describe(kRack);
  ViSession vi = Open(rm_, "ASRL4::INSTR");
  ASSERT_NE(vi, 0u);
  EXPECT_EQ(viSetAttribute(vi, kAttrTmoValue, 5000), kSuccess);
  EXPECT_EQ(Value<uint32_t>(vi, kAttrTmoValue), 5000u);
  // Read-only is reported only for an attribute this session has; the PXI attribute in the next
  // check is foreign to a serial line and so is not supported.
  EXPECT_EQ(viSetAttribute(vi, kAttrIntfNum, 1), kErrorAttrReadonly);
  EXPECT_EQ(viSetAttribute(vi, kAttrPxiBusNum, 1), kErrorNsupAttr);
  // Cut to 16 bits this would be 7, a valid setting, so the range has to be checked before the
  // value is narrowed.
  EXPECT_EQ(viSetAttribute(vi, kAttrAsrlDataBits, 0x10007), kErrorNsupAttrState);  // 16 bits
  EXPECT_EQ(viSetAttribute(vi, kAttrAsrlDataBits, 9), kErrorNsupAttrState);
  EXPECT_EQ(viSetAttribute(vi, kAttrAsrlDataBits, 7), kSuccess);
  EXPECT_EQ(Value<uint16_t>(vi, kAttrAsrlDataBits), 7);
  // The description lists the rates this line takes.
  EXPECT_EQ(viSetAttribute(vi, kAttrAsrlBaud, 19200), kSuccess);
  EXPECT_EQ(viSetAttribute(vi, kAttrAsrlBaud, 38400), kErrorNsupAttrState);
  // A refused value leaves the last accepted one in place.
  EXPECT_EQ(Value<uint32_t>(vi, kAttrAsrlBaud), 19200u);
  EXPECT_EQ(viSetAttribute(vi, kAttrAsrlStopBits, kStopOneHalf), kSuccess);
  EXPECT_EQ(viSetAttribute(vi, kAttrAsrlStopBits, 12), kErrorNsupAttrState);
  // Flow control is a set of flags, so two of them may be combined.
  EXPECT_EQ(viSetAttribute(vi, kAttrAsrlFlowCntrl, kFlowXonXoff | kFlowDtrDsr), kSuccess);
  EXPECT_EQ(viSetAttribute(vi, kAttrAsrlFlowCntrl, 8), kErrorNsupAttrState);
  // A second session starts from the description again.
  ViSession other = Open(rm_, "ASRL4::INSTR");
  // The first session is still open at 19200, so this shows that a rate set through one session is
  // not handed to the next.
  EXPECT_EQ(Value<uint32_t>(other, kAttrAsrlBaud), 9600u);
  viClose(other);
  viClose(vi);
}

TEST_F(LibraryTest, ResourceManagerKeepsItsFlagsAttribute) {
  uint16_t flags = 0xFFFF;
  ASSERT_EQ(viGetAttribute(rm_, kAttrRmFlags, &flags), kSuccess);
  EXPECT_EQ(flags, 0);
  // flags is 0 at this point, so the value stored is 0x8018, which the next read expects.
  EXPECT_EQ(viSetAttribute(rm_, kAttrRmFlags, flags | 0x8018), kSuccess);
  ASSERT_EQ(viGetAttribute(rm_, kAttrRmFlags, &flags), kSuccess);
  EXPECT_EQ(flags, 0x8018);
  // Needs 17 bits, one more than the attribute has; it is refused and not cut down.
  EXPECT_EQ(viSetAttribute(rm_, kAttrRmFlags, 0x18000), kErrorNsupAttrState);
  ViSession other = 0;
  ASSERT_EQ(viOpenDefaultRM(&other), kSuccess);
  EXPECT_NE(other, rm_);
  ASSERT_EQ(viGetAttribute(other, kAttrRmFlags, &flags), kSuccess);
  EXPECT_EQ(flags, 0) << "each resource manager has its own";
  viClose(other);
}

// Two managers each hold a session on the same instrument, and closing one manager must end its
// own session only.
TEST_F(LibraryTest, ClosingTheResourceManagerClosesItsSessions) {
  Describe(kRack);
  ViSession rm = 0;
  ASSERT_EQ(viOpenDefaultRM(&rm), kSuccess);
  ViSession vi = Open(rm, "GPIB0::5::INSTR");
  ViSession mine = Open(rm_, "GPIB0::5::INSTR");
  ASSERT_TRUE(vi && mine);
  EXPECT_EQ(viClose(rm), kSuccess);
  uint16_t value;
  EXPECT_EQ(viGetAttribute(vi, kAttrIntfType, &value), kErrorInvObject);
  EXPECT_EQ(viClose(vi), kErrorInvObject);
  // A closed manager opens nothing, even though the resource is still described.
  EXPECT_EQ(viOpen(rm, "GPIB0::5::INSTR", 0, 0, &vi), kErrorInvObject);
  EXPECT_EQ(viGetAttribute(mine, kAttrIntfType, &value), kSuccess);
  viClose(mine);
}

// --- Real TCP connections ----------------------------------------------------------

TEST_F(LibraryTest, SocketOpensOnlyWhenTheConnectionSucceeds) {
  // No description is written here: a socket resource can be opened by name alone if something
  // listens at its address.
  testing::LoopbackListener listener;
  std::string name = "TCPIP0::127.0.0.1::" + std::to_string(listener.port()) + "::SOCKET";
  // -1 means that no connection is waiting. Checked before the open, so that a connection found
  // afterwards must come from it.
  EXPECT_EQ(listener.AcceptPeerPort(), -1);
  ViStatus status;
  ViSession vi = Open(rm_, name, &status);
  ASSERT_EQ(status, kSuccess);
  EXPECT_NE(listener.AcceptPeerPort(), -1) << "open succeeded without a connection";
  EXPECT_EQ(Text(vi, kAttrTcpipAddr), "127.0.0.1");
  EXPECT_EQ(Text(vi, kAttrTcpipHostname), "127.0.0.1");
  EXPECT_EQ(Value<uint16_t>(vi, kAttrTcpipPort), listener.port());
  EXPECT_EQ(Text(vi, kAttrRsrcClass), "SOCKET");
  EXPECT_EQ(viSetAttribute(vi, kAttrTcpipNodelay, 1), kSuccess);
  EXPECT_EQ(Value<uint16_t>(vi, kAttrTcpipNodelay), 1);
  // A boolean attribute takes 0 or 1 only.
  EXPECT_EQ(viSetAttribute(vi, kAttrTcpipKeepalive, 2), kErrorNsupAttrState);
  EXPECT_EQ(viClose(vi), kSuccess);

  // "localhost" resolves on the machine itself.
  vi = Open(rm_, "TCPIP0::localhost::" + std::to_string(listener.port()) + "::SOCKET", &status);
  ASSERT_EQ(status, kSuccess);
  // The host name stays as it was given, while the address attribute shows what it resolved to.
  EXPECT_EQ(Text(vi, kAttrTcpipHostname), "localhost");
  std::string address = Text(vi, kAttrTcpipAddr);
  EXPECT_TRUE(address == "127.0.0.1" || address == "::1") << address;
  viClose(vi);

  int unused = testing::UnusedLoopbackPort();
  Open(rm_, "TCPIP0::127.0.0.1::" + std::to_string(unused) + "::SOCKET", &status);
  // A refused connection counts as a resource that is not there.
  EXPECT_EQ(status, kErrorRsrcNotFound);
}

// For a socket the description adds attributes and a state but does not stand in for the
// connection: the dead port stays not found although it is listed.
TEST_F(LibraryTest, DescribedSocketStillNeedsItsConnection) {
  testing::LoopbackListener listener;
  std::string live = "TCPIP0::127.0.0.1::" + std::to_string(listener.port()) + "::SOCKET";
  std::string dead =
      "TCPIP0::127.0.0.1::" + std::to_string(testing::UnusedLoopbackPort()) + "::SOCKET";
  Describe("resources:\n"
           "  " + live + ":\n    attributes:\n      VI_ATTR_TCPIP_HOSTNAME: psu.lab\n"
           "  " + dead + ":\n"
           "  TCPIP0::127.0.0.1::1::SOCKET: {state: busy}\n");
  ViStatus status;
  ViSession vi = Open(rm_, live, &status);
  ASSERT_EQ(status, kSuccess);
  EXPECT_NE(listener.AcceptPeerPort(), -1);
  // The described host name wins over the one in the resource name; the port, which is not
  // described, still comes from the name.
  EXPECT_EQ(Text(vi, kAttrTcpipHostname), "psu.lab");
  EXPECT_EQ(Value<uint16_t>(vi, kAttrTcpipPort), listener.port());
  viClose(vi);
  Open(rm_, dead, &status);
  EXPECT_EQ(status, kErrorRsrcNotFound);
  Open(rm_, "TCPIP0::127.0.0.1::1::SOCKET", &status);
  // The described state decides the status here, so the result does not depend on whether anything
  // listens on that port.
  EXPECT_EQ(status, kErrorRsrcBusy);
}

TEST_F(LibraryTest, SocketWaitsNoLongerThanTheOpenTimeOut) {
  // A listener whose queue is full takes no more connections: the handshake never ends.
  testing::LoopbackListener listener(0);
  std::string name = "TCPIP0::127.0.0.1::" + std::to_string(listener.port()) + "::SOCKET";
  // Zeroed because the loop may stop early and the clean-up below passes all four handles to
  // viClose without looking at the status.
  ViSession filled[4] = {};
  ViStatus status = kSuccess;
  int opened = 0;
  for (ViSession& vi : filled) {
    // Opens that fit in the queue succeed; the first that does not fit should give up after 100
    // ms, and its status is the one checked at the end.
    status = viOpen(rm_, name.c_str(), 0, 100, &vi);
    if (status != kSuccess) break;
    ++opened;
  }
  for (ViSession vi : filled) viClose(vi);
  // Four successes mean the queue never filled, so there was no time-out to observe and the test
  // has nothing to judge.
  if (opened == 4) GTEST_SKIP() << "this kernel accepts connections beyond the queue";
  EXPECT_EQ(status, kErrorTimeout);
}

}  // namespace
}  // namespace simvisa
