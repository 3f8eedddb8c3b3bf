// Serial ports on a pseudo-terminal: the five serial attributes go through termios and are
// read back from the device.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "simvisa/LibraryFixture.h"

namespace simvisa {
namespace {

using testing::LibraryTest;

// termios of the slave side, read through a descriptor of the test's own.
termios DeviceSettings(const std::string& path) {
  // Zeroed so that a failed open returns defined contents. The checks are EXPECT because gtest's
  // ASSERT macros cannot be used in a function that returns a value.
  termios t{};
  // Terminal settings belong to the device and not to a descriptor, so this second one sees what
  // the session has set. O_NOCTTY keeps the terminal from becoming the test's controlling one.
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  EXPECT_GE(fd, 0) << path;
  if (fd >= 0) {
    EXPECT_EQ(::tcgetattr(fd, &t), 0);
    ::close(fd);
  }
  return t;
}

// The result is a termios code such as B19200, to be compared with those constants and not with a
// plain number.
speed_t DeviceSpeed(const std::string& path) {
  termios t = DeviceSettings(path);
  return ::cfgetospeed(&t);
}

// Changes the rate without going through a session. A failing ASSERT leaves only this helper; the
// calling test runs on.
void SetDeviceSpeed(const std::string& path, speed_t speed) {
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(fd, 0) << path;
  termios t{};
  // Reads the present settings first, so that writing them back changes the two speeds and nothing
  // else.
  ASSERT_EQ(::tcgetattr(fd, &t), 0);
  ASSERT_EQ(::cfsetospeed(&t, speed), 0);
  ASSERT_EQ(::cfsetispeed(&t, speed), 0);
  ASSERT_EQ(::tcsetattr(fd, TCSANOW, &t), 0);
  ::close(fd);
}

// Opens no session in SetUp: the tests first prepare the device or the configuration file, and
// what viOpen makes of that is what they check.
class SerialTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    try {
      pty_ = std::make_unique<testing::PseudoTerminal>();
    } catch (const std::exception& e) {
      GTEST_SKIP() << "no pseudo-terminals here: " << e.what();
    }
    // The list separates two reasons for refusal. 12345 is accepted here but has no termios rate;
    // 57600 has one but is left out here.
    Describe("resources:\n"
             "  ASRL1::INSTR:\n"
             "    device: " + slave() + "\n"
             "    accepts:\n"
             "      VI_ATTR_ASRL_BAUD: [1200, 9600, 19200, 38400, 115200, 12345]\n");
  }
  const std::string& slave() const { return pty_->slavePath(); }
  std::unique_ptr<testing::PseudoTerminal> pty_;
};

TEST_F(SerialTest, OpenReadsTheSettingsOfTheDevice) {
  // Set before the open and not through the session, so the 19200 read back below has to come from
  // the device.
  SetDeviceSpeed(slave(), B19200);
  ViSession vi = 0;
  ASSERT_EQ(viOpen(rm_, "ASRL1::INSTR", 0, 0, &vi), kSuccess);
  EXPECT_EQ(Value<uint32_t>(vi, kAttrAsrlBaud), 19200u);
  EXPECT_EQ(Value<uint16_t>(vi, kAttrAsrlStopBits), kStopOne);
  EXPECT_EQ(Value<uint16_t>(vi, kAttrAsrlFlowCntrl), kFlowNone);
  // The instance name says which device stands behind the port.
  EXPECT_EQ(Text(vi, kAttrIntfInstName), "ASRL1 (" + slave() + ")");
  EXPECT_EQ(Value<uint16_t>(vi, kAttrIntfNum), 1);
  viClose(vi);
}

TEST_F(SerialTest, SettingsReachTheDeviceOrAreRefused) {
  ViSession vi = 0;
  ASSERT_EQ(viOpen(rm_, "ASRL1::INSTR", 0, 0, &vi), kSuccess);
  ASSERT_EQ(viSetAttribute(vi, kAttrAsrlBaud, 115200), kSuccess);
  EXPECT_EQ(DeviceSpeed(slave()), B115200) << "not applied";
  EXPECT_EQ(Value<uint32_t>(vi, kAttrAsrlBaud), 115200u);

  // Allowed by the description, but termios has no such rate; the port stays as it was.
  EXPECT_EQ(viSetAttribute(vi, kAttrAsrlBaud, 12345), kErrorNsupAttrState);
  // Not allowed by the description.
  EXPECT_EQ(viSetAttribute(vi, kAttrAsrlBaud, 57600), kErrorNsupAttrState);
  // After both refusals the device and the session must still agree on the last accepted rate.
  EXPECT_EQ(DeviceSpeed(slave()), B115200);
  EXPECT_EQ(Value<uint32_t>(vi, kAttrAsrlBaud), 115200u);

  EXPECT_EQ(viSetAttribute(vi, kAttrAsrlStopBits, kStopTwo), kSuccess);
  EXPECT_TRUE(DeviceSettings(slave()).c_cflag & CSTOPB);
  EXPECT_EQ(Value<uint16_t>(vi, kAttrAsrlStopBits), kStopTwo);
  // The CSTOPB flag knows only one or two stop bits, so one and a half cannot be expressed and two
  // must stay.
  EXPECT_EQ(viSetAttribute(vi, kAttrAsrlStopBits, kStopOneHalf), kErrorNsupAttrState);
  EXPECT_EQ(Value<uint16_t>(vi, kAttrAsrlStopBits), kStopTwo);

  EXPECT_EQ(viSetAttribute(vi, kAttrAsrlFlowCntrl, kFlowXonXoff), kSuccess);
  EXPECT_TRUE(DeviceSettings(slave()).c_iflag & IXON);
  EXPECT_EQ(viSetAttribute(vi, kAttrAsrlFlowCntrl, kFlowDtrDsr), kErrorNsupAttrState);
  EXPECT_EQ(Value<uint16_t>(vi, kAttrAsrlFlowCntrl), kFlowXonXoff);

  // Whatever the device does with data bits and parity, the session reports what it holds.
  for (int64_t bits : {7, 8}) {
    ViStatus s = viSetAttribute(vi, kAttrAsrlDataBits, bits);
    termios now = DeviceSettings(slave());
    // 0 stands for a size other than 7 or 8 and matches neither value of the loop.
    int64_t held = (now.c_cflag & CSIZE) == CS7 ? 7 : (now.c_cflag & CSIZE) == CS8 ? 8 : 0;
    // Success must be reported exactly when the device took the value. If a terminal keeps CS8
    // when asked for 7, held is 8, the call must fail, and the attribute must read 8.
    EXPECT_EQ(s == kSuccess, held == bits) << bits;
    EXPECT_EQ(Value<uint16_t>(vi, kAttrAsrlDataBits), held);
  }
  viClose(vi);
}

TEST_F(SerialTest, LoadConfigAppliesTheConfiguredSettings) {
  // The trailing 0 in each key ties it to Name0. An unreadable parity must neither fail the open
  // nor keep the other settings from being applied.
  Configure("[ASRL-RSRC-ALIAS]\nNumOfResources=1\nName0=\"ASRL1::INSTR\"\n"
            "BaudRate0=38400\nStopBits0=20\nFlowCtrl0=2\nParity0=junk\n");
  ViSession vi = 0;
  ASSERT_EQ(viOpen(rm_, "ASRL1::INSTR", kLoadConfig, 0, &vi), kSuccess);
  EXPECT_EQ(Value<uint32_t>(vi, kAttrAsrlBaud), 38400u);
  EXPECT_EQ(Value<uint16_t>(vi, kAttrAsrlStopBits), kStopTwo);
  EXPECT_EQ(Value<uint16_t>(vi, kAttrAsrlFlowCntrl), kFlowRtsCts);
  termios t = DeviceSettings(slave());
  EXPECT_EQ(::cfgetospeed(&t), B38400);
  EXPECT_TRUE(t.c_cflag & CRTSCTS);
  viClose(vi);
  // Without VI_LOAD_CONFIG the port is taken as it is.
  SetDeviceSpeed(slave(), B1200);
  ASSERT_EQ(viOpen(rm_, "ASRL1::INSTR", 0, 0, &vi), kSuccess);
  // The file still says 38400, so reading 1200 shows that this open did not apply it.
  EXPECT_EQ(Value<uint32_t>(vi, kAttrAsrlBaud), 1200u);
  viClose(vi);
}

TEST_F(SerialTest, DeviceThatIsNotATtyIsASetupError) {
  // An ordinary file can be opened, but terminal calls such as tcgetattr fail on it.
  std::string file = dir_.Write("not-a-tty", "");
  Describe("resources:\n  ASRL2::INSTR:\n    device: " + file + "\n");
  ViSession vi = 0;
  EXPECT_EQ(viOpen(rm_, "ASRL2::INSTR", 0, 0, &vi), kErrorInvSetup);
  EXPECT_EQ(vi, 0u);
}

}  // namespace
}  // namespace simvisa
