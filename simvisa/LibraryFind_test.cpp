// viFindRsrc and viFindNext over described and configured resources, and hot-plug through
// edits of the description.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "simvisa/LibraryFixture.h"

namespace simvisa {
namespace {

using Names = std::vector<std::string>;
using testing::LibraryTest;

constexpr char kRack[] =
    "resources:\n"
    "  GPIB0::5::INSTR:\n"
    "  gpib0::7::instr: {state: busy}\n"
    "  GPIB0::9::INSTR: {state: not-answering}\n"
    "  GPIB0::11::INSTR: {state: absent}\n"
    "  PXI0::1::BACKPLANE:\n"
    "  USB0::0x1AB1::0x0588::DS1::INSTR:\n"
    "  TCPIP0::10.0.0.9::5025::SOCKET:\n"
    "  GPIB0::INTFC:\n";

constexpr char kConfigured[] =
    "[TCPIP-RSRCS]\n"
    "NumOfResources=2\n"
    "Name0=\"TCPIP0::10.0.0.2::inst0::INSTR\"\n"
    "Name1=\"tcpip0::10.0.0.9::5025::socket\"\n"  // also described: listed once
    "[ASRL-ENET-RSRCS]\n"
    "NumOfResources=1\n"
    "Name0=\"ASRL10::ts.lab::4001::INSTR\"\n";

TEST_F(LibraryTest, FindListsPresentAndBusyResourcesThenConfiguredOnes) {
  Describe(kRack);
  Configure(kConfigured);
  EXPECT_EQ(Find("?*"), (Names{"GPIB0::5::INSTR", "GPIB0::7::INSTR", "PXI0::1::BACKPLANE",
                               "USB0::0x1AB1::0x0588::DS1::0::INSTR",
                               "TCPIP0::10.0.0.9::5025::SOCKET", "GPIB0::INTFC",
                               "TCPIP0::10.0.0.2::inst0::INSTR", "ASRL10::ts.lab::4001::INSTR"}));
  // The expression the plug-in lists with.
  EXPECT_EQ(Find("/?*::(BACKPLANE|INSTR|RAW|SOCKET)"),
            (Names{"GPIB0::5::INSTR", "GPIB0::7::INSTR", "PXI0::1::BACKPLANE",
                   "USB0::0x1AB1::0x0588::DS1::0::INSTR", "TCPIP0::10.0.0.9::5025::SOCKET",
                   "TCPIP0::10.0.0.2::inst0::INSTR", "ASRL10::ts.lab::4001::INSTR"}));
  EXPECT_EQ(Find("GPIB?*INSTR"), (Names{"GPIB0::5::INSTR", "GPIB0::7::INSTR"}));
  EXPECT_EQ(Find("tcpip?*"), (Names{"TCPIP0::10.0.0.9::5025::SOCKET",
                                    "TCPIP0::10.0.0.2::inst0::INSTR"}));
}

TEST_F(LibraryTest, FindOfOneNameTellsWhetherItExists) {
  Describe(kRack);
  char desc[256];
  // The plug-in asks this way: no find list, no count.
  EXPECT_EQ(viFindRsrc(rm_, "GPIB0::5::INSTR", nullptr, nullptr, desc), kSuccess);
  EXPECT_STREQ(desc, "GPIB0::5::INSTR");
  EXPECT_EQ(viFindRsrc(rm_, "gpib0::7::instr", nullptr, nullptr, desc), kSuccess);
  for (const char* missing : {"GPIB0::9::INSTR", "GPIB0::11::INSTR", "GPIB0::6::INSTR"}) {
    EXPECT_EQ(viFindRsrc(rm_, missing, nullptr, nullptr, desc), kErrorRsrcNotFound) << missing;
    EXPECT_STREQ(desc, "");
  }
}

TEST_F(LibraryTest, NothingMatchingGivesNotFoundAndNoList) {
  Describe(kRack);
  ViFindList list = 77;
  uint32_t count = 77;
  char desc[256] = "x";
  EXPECT_EQ(viFindRsrc(rm_, "VXI?*", &list, &count, desc), kErrorRsrcNotFound);
  EXPECT_EQ(list, 0u);
  EXPECT_EQ(count, 0u);
  EXPECT_STREQ(desc, "");
  Describe("");
  EXPECT_EQ(viFindRsrc(rm_, "?*", &list, &count, desc), kErrorRsrcNotFound);
}

TEST_F(LibraryTest, FindListEndsWithNotFoundAndDiesWithItsResourceManager) {
  Describe(kRack);
  ViSession rm = 0;
  ASSERT_EQ(viOpenDefaultRM(&rm), kSuccess);
  ViFindList list = 0;
  uint32_t count = 0;
  char desc[256];
  ASSERT_EQ(viFindRsrc(rm, "GPIB?*", &list, &count, desc), kSuccess);
  ASSERT_EQ(count, 3u);
  EXPECT_EQ(viFindNext(list, desc), kSuccess);
  EXPECT_EQ(viFindNext(list, desc), kSuccess);
  EXPECT_EQ(viFindNext(list, desc), kErrorRsrcNotFound);
  EXPECT_EQ(viClose(rm), kSuccess);
  EXPECT_EQ(viFindNext(list, desc), kErrorInvObject);
  EXPECT_EQ(viClose(list), kErrorInvObject);
}

TEST_F(LibraryTest, InstrumentsComeAndGoWithEditsOfTheDescription) {
  EXPECT_TRUE(Find("?*").empty());  // no file yet: an empty system
  Describe("resources:\n  GPIB0::5::INSTR:\n");
  EXPECT_EQ(Find("?*"), (Names{"GPIB0::5::INSTR"}));
  Describe("resources:\n  GPIB0::5::INSTR:\n  USB0::1::2::SN::INSTR:\n");
  EXPECT_EQ(Find("?*"), (Names{"GPIB0::5::INSTR", "USB0::0x0001::0x0002::SN::0::INSTR"}));
  Describe("resources:\n  GPIB0::5::INSTR: {state: absent}\n  USB0::1::2::SN::INSTR:\n");
  EXPECT_EQ(Find("?*"), (Names{"USB0::0x0001::0x0002::SN::0::INSTR"}));
  // An edit in place, as a text editor that does not rename would make it.
  testing::RewriteInPlace(systemPath_, "resources:\n  VXI0::1::INSTR:\n");
  EXPECT_EQ(Find("?*"), (Names{"VXI0::1::INSTR"}));
  ASSERT_EQ(std::remove(systemPath_.c_str()), 0);
  EXPECT_TRUE(Find("?*").empty());
}

TEST_F(LibraryTest, MalformedDescriptionIsASetupErrorUntilMended) {
  Describe("resources:\n  GPIB0::5::INSTR:\n");
  ASSERT_EQ(Find("?*").size(), 1u);
  Describe("resources:\n  GPIB0::5::INSTR: [\n");
  ViStatus status = kSuccess;
  EXPECT_TRUE(Find("?*", &status).empty());
  EXPECT_EQ(status, kErrorInvSetup);
  uint16_t type = 0, number = 0;
  EXPECT_EQ(viParseRsrcEx(rm_, "GPIB0::5::INSTR", &type, &number, nullptr, nullptr, nullptr),
            kErrorInvSetup);
  ViSession vi = 0;
  EXPECT_EQ(viOpen(rm_, "GPIB0::5::INSTR", 0, 0, &vi), kErrorInvSetup);
  Describe("resources:\n  GPIB0::6::INSTR:\n");
  EXPECT_EQ(Find("?*"), (Names{"GPIB0::6::INSTR"}));
}

TEST_F(LibraryTest, PortOnATtyIsListedOnlyWhileTheDeviceExists) {
  std::unique_ptr<testing::PseudoTerminal> pty;
  try {
    pty = std::make_unique<testing::PseudoTerminal>();
  } catch (const std::exception& e) {
    GTEST_SKIP() << "no pseudo-terminals here: " << e.what();
  }
  // The port is named by a link of this test's own: unplugging removes the link. Closing the
  // pty would free its number for another test program running at the same time.
  const std::string device = dir_.File("ttyBench");
  ASSERT_EQ(::symlink(pty->slavePath().c_str(), device.c_str()), 0);
  Describe("resources:\n  ASRL1::INSTR:\n    device: " + device + "\n  ASRL2::INSTR:\n");
  EXPECT_EQ(Find("ASRL?*"), (Names{"ASRL1::INSTR", "ASRL2::INSTR"}));
  ASSERT_EQ(::unlink(device.c_str()), 0);
  EXPECT_EQ(Find("ASRL?*"), (Names{"ASRL2::INSTR"}));
  ViSession vi = 0;
  EXPECT_EQ(viOpen(rm_, "ASRL1::INSTR", 0, 0, &vi), kErrorRsrcNotFound);
}

TEST_F(LibraryTest, ConfiguredResourcesFollowEditsOfTheConfigurationFile) {
  Configure(kConfigured);
  EXPECT_EQ(Find("?*").size(), 3u);
  Configure("[TCPIP-RSRCS]\nNumOfResources=1\nName0=\"TCPIP0::10.0.0.3::inst0::INSTR\"\n");
  EXPECT_EQ(Find("?*"), (Names{"TCPIP0::10.0.0.3::inst0::INSTR"}));
  Configure("this is [not an ini file\n\x01\x02\n");
  EXPECT_TRUE(Find("?*").empty());
}

}  // namespace
}  // namespace simvisa
