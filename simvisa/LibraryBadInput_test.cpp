// Bad input at every entry point: null pointers, unknown sessions, overlong names and
// expressions, and files that are not what they should be. Each gives a VISA status code.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>

#include "simvisa/LibraryFixture.h"

namespace simvisa {
namespace {

using testing::LibraryTest;

constexpr char kRack[] = "resources:\n  GPIB0::5::INSTR:\n  ASRL1::INSTR:\n";

TEST_F(LibraryTest, NullPointersAreRefused) {
  Describe(kRack);
  EXPECT_EQ(viOpenDefaultRM(nullptr), kErrorUserBuf);
  EXPECT_EQ(viFindRsrc(rm_, "?*", nullptr, nullptr, nullptr), kErrorUserBuf);
  char desc[256];
  EXPECT_EQ(viFindRsrc(rm_, nullptr, nullptr, nullptr, desc), kErrorInvExpr);
  ViFindList list = 0;
  ASSERT_EQ(viFindRsrc(rm_, "?*", &list, nullptr, desc), kSuccess);
  EXPECT_EQ(viFindNext(list, nullptr), kErrorUserBuf);
  viClose(list);
  // viParseRsrcEx fills what it is given.
  EXPECT_EQ(viParseRsrcEx(rm_, "GPIB0::5", nullptr, nullptr, nullptr, nullptr, nullptr), kSuccess);
  EXPECT_EQ(viParseRsrcEx(rm_, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
            kErrorInvRsrcName);
  ViSession vi = 0;
  EXPECT_EQ(viOpen(rm_, "GPIB0::5::INSTR", 0, 0, nullptr), kErrorUserBuf);
  EXPECT_EQ(viOpen(rm_, nullptr, 0, 0, &vi), kErrorInvRsrcName);
  ASSERT_EQ(viOpen(rm_, "GPIB0::5::INSTR", 0, 0, &vi), kSuccess);
  EXPECT_EQ(viGetAttribute(vi, kAttrIntfType, nullptr), kErrorUserBuf);
  viClose(vi);
  EXPECT_EQ(visaConfigIniPath(nullptr), -1);
  EXPECT_EQ(visaFrameworkPath(nullptr), -1);
  EXPECT_EQ(visaResourceIdPath(nullptr), -1);
}

TEST_F(LibraryTest, UnknownSessionsAreInvalidObjects) {
  Describe(kRack);
  ViSession vi = 0;
  ASSERT_EQ(viOpen(rm_, "GPIB0::5::INSTR", 0, 0, &vi), kSuccess);
  char text[256];
  uint16_t value;
  for (ViObject bogus : {0x7FFFFFF0u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(bogus);
    EXPECT_EQ(viClose(bogus), kErrorInvObject);
    EXPECT_EQ(viGetAttribute(bogus, kAttrIntfType, &value), kErrorInvObject);
    EXPECT_EQ(viSetAttribute(bogus, kAttrTmoValue, 1), kErrorInvObject);
    EXPECT_EQ(viFindNext(bogus, text), kErrorInvObject);
    EXPECT_EQ(viFindRsrc(bogus, "?*", nullptr, nullptr, text), kErrorInvObject);
    EXPECT_EQ(viParseRsrcEx(bogus, "GPIB0::5", nullptr, nullptr, text, text, text),
              kErrorInvObject);
    EXPECT_EQ(viOpen(bogus, "GPIB0::5::INSTR", 0, 0, &vi), kErrorInvObject);
  }
  EXPECT_EQ(viClose(0), kWarnNullObject);
  // A resource session is no resource manager.
  ViSession session = 0;
  ASSERT_EQ(viOpen(rm_, "GPIB0::5::INSTR", 0, 0, &session), kSuccess);
  EXPECT_EQ(viOpen(session, "GPIB0::5::INSTR", 0, 0, &vi), kErrorInvObject);
  EXPECT_EQ(viFindRsrc(session, "?*", nullptr, nullptr, text), kErrorInvObject);
  // A find list has no attributes.
  ViFindList list = 0;
  ASSERT_EQ(viFindRsrc(rm_, "?*", &list, nullptr, text), kSuccess);
  EXPECT_EQ(viGetAttribute(list, kAttrIntfType, &value), kErrorNsupAttr);
  viClose(list);
  viClose(session);
}

TEST_F(LibraryTest, OverlongNamesAndExpressionsNeverOverrun) {
  Describe(kRack);
  const std::string names[] = {std::string(300, 'A'), "GPIB0::" + std::string(300, '5'),
                               "TCPIP0::" + std::string(300, 'h') + "::5025::SOCKET",
                               std::string(255, 'a'), std::string(256, 'a')};
  for (const std::string& name : names) {
    SCOPED_TRACE(name.size());
    char buffers[3][256 + 16];
    std::memset(buffers, 0x5A, sizeof buffers);
    uint16_t type = 9, number = 9;
    ViStatus s = viParseRsrcEx(rm_, name.c_str(), &type, &number, buffers[0], buffers[1], buffers[2]);
    EXPECT_TRUE(s == kErrorInvRsrcName || s == kErrorRsrcNotFound) << std::hex << s;
    for (auto& b : buffers) {
      EXPECT_EQ(b[0], '\0');
      for (int i = 256; i < 256 + 16; ++i) ASSERT_EQ(b[i], 0x5A);
    }
    ViSession vi = 0;
    s = viOpen(rm_, name.c_str(), 0, 0, &vi);
    EXPECT_TRUE(s == kErrorInvRsrcName || s == kErrorRsrcNotFound) << std::hex << s;
  }
  // A 255-character expanded name comes back whole in 256 bytes.
  Configure("[TCPIP-RSRCS]\nNumOfResources=1\nName0=\"TCPIP0::" + std::string(233, 'h') +
            "::inst0::INSTR\"\n");
  char desc[256 + 16];
  std::memset(desc, 0x5A, sizeof desc);
  ASSERT_EQ(viFindRsrc(rm_, "TCPIP?*", nullptr, nullptr, desc), kSuccess);
  EXPECT_EQ(std::strlen(desc), 255u);
  EXPECT_EQ(desc[256], 0x5A);
  // Expressions of any length are matched or refused, never copied.
  std::string longExpr(300, '?');
  EXPECT_EQ(viFindRsrc(rm_, longExpr.c_str(), nullptr, nullptr, desc), kErrorRsrcNotFound);
  EXPECT_EQ(viFindRsrc(rm_, (std::string(100000, '(') + "?").c_str(), nullptr, nullptr, desc),
            kErrorInvExpr);
  for (const char* bad : {"", "(", "[", "*", "GPIB{VI_ATTR_INTF_NUM==0}"}) {
    EXPECT_EQ(viFindRsrc(rm_, bad, nullptr, nullptr, desc), kErrorInvExpr) << bad;
  }
}

TEST_F(LibraryTest, LocationsComeFromTheEnvironment) {
  char buffer[256 + 16];
  {
    testing::ScopedEnv ini("SIMVISA_CONFIG_INI", "/tmp/x/visaconf.ini");
    testing::ScopedEnv framework("SIMVISA_FRAMEWORK_DIR", "/tmp/x/framework");
    testing::ScopedEnv rsrcid("SIMVISA_RSRCID_PATH", "/tmp/x/rsrcid.xml");
    ASSERT_EQ(visaConfigIniPath(buffer), 0);
    EXPECT_STREQ(buffer, "/tmp/x/visaconf.ini");
    ASSERT_EQ(visaFrameworkPath(buffer), 0);
    EXPECT_STREQ(buffer, "/tmp/x/framework");
    ASSERT_EQ(visaResourceIdPath(buffer), 0);
    EXPECT_STREQ(buffer, "/tmp/x/rsrcid.xml");
  }
  {
    testing::ScopedEnv unset("SIMVISA_CONFIG_INI", "");
    ASSERT_EQ(visaConfigIniPath(buffer), 0);
    EXPECT_STREQ(buffer, "/etc/visa/visaconf.ini");
  }
  std::memset(buffer, 0x5A, sizeof buffer);
  testing::ScopedEnv tooLong("SIMVISA_FRAMEWORK_DIR", "/" + std::string(255, 'd'));
  EXPECT_EQ(visaFrameworkPath(buffer), -1);
  EXPECT_EQ(buffer[0], '\0');
  EXPECT_EQ(buffer[256], 0x5A);
}

TEST_F(LibraryTest, FilesThatAreNotWhatTheyShouldBe) {
  ViStatus status = kSuccess;
  char desc[256];
  const std::string garbage[] = {
      std::string("\x00\x01\x02\xff\xfe", 5), "{{{{", "resources: !!binary |\n  AAAA\n",
      "&a [*a]", std::string(1000, '['), "resources:\n  " + std::string(300, 'A') + ":\n"};
  for (const std::string& text : garbage) {
    Describe(text);
    EXPECT_EQ(viFindRsrc(rm_, "?*", nullptr, nullptr, desc), kErrorInvSetup) << text.substr(0, 40);
  }
  // A directory where the description should be.
  testing::ScopedEnv directory("SIMVISA_SYSTEM", dir_.path());
  Find("?*", &status);
  EXPECT_EQ(status, kErrorInvSetup);
  // A configuration file that is a directory, or garbage, configures nothing.
  testing::ScopedEnv system("SIMVISA_SYSTEM", systemPath_);
  Describe(kRack);
  {
    testing::ScopedEnv ini("SIMVISA_CONFIG_INI", dir_.path());
    EXPECT_EQ(Find("?*").size(), 2u);
  }
  Configure(std::string("[ALIASES]\nNumAliases=1\nAlias0=\"'a','GPIB0::5::INSTR'\n") +
            std::string(5000, '\xff') + "\n[");
  uint16_t type = 0;
  EXPECT_EQ(viParseRsrcEx(rm_, "a", &type, nullptr, nullptr, nullptr, nullptr),
            kErrorRsrcNotFound);  // the unterminated quote makes the alias no alias
  EXPECT_EQ(Find("?*").size(), 2u);
}

// Anyone who may write the directory can put a FIFO where a file should be. Every call must
// still return: a FIFO description is an invalid setup, a FIFO configuration configures
// nothing. Each call runs in a child process that SIGALRM ends if the call blocks.
TEST_F(LibraryTest, AFifoInPlaceOfAFileNeverBlocksACall) {
  Describe(kRack);
  Configure("[ALIASES]\nNumAliases=1\nAlias0=\"'a','GPIB0::5::INSTR'\"\n");
  uint16_t type = 0;
  ASSERT_EQ(viParseRsrcEx(rm_, "a", &type, nullptr, nullptr, nullptr, nullptr), kSuccess);
  const std::string fifo = dir_.File("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
  const int system = testing::ResultInChildWithin(20, [&] {
    testing::ScopedEnv env("SIMVISA_SYSTEM", fifo);
    char desc[256];
    return viFindRsrc(rm_, "?*", nullptr, nullptr, desc) == kErrorInvSetup ? 0 : 1;
  });
  EXPECT_EQ(system, 0) << (system == 128 + SIGALRM ? "blocked" : "wrong status");
  const int ini = testing::ResultInChildWithin(20, [&] {
    testing::ScopedEnv env("SIMVISA_CONFIG_INI", fifo);
    ViSession rm = 0;
    if (viOpenDefaultRM(&rm) != kSuccess) return 2;
    const bool noAlias = viParseRsrcEx(rm, "a", &type, nullptr, nullptr, nullptr, nullptr) ==
                         kErrorRsrcNotFound;
    return noAlias && Find("?*").size() == 2u ? 0 : 1;
  });
  EXPECT_EQ(ini, 0) << (ini == 128 + SIGALRM ? "blocked" : "wrong status");
}

}  // namespace
}  // namespace simvisa
