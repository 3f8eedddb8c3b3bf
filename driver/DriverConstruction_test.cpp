// Construction and destruction of the driver: what it asks of the VISA library, and how it
// fails when the resource manager or the configuration store cannot be opened.

#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driver/DriverCalls.h"
#include "driver/DriverTestSupport.h"
#include "foundation/visa/VisaAttributes.h"

namespace zu::driver {
namespace {

using namespace zu::driver::testing;

// What the driver asked of the library, and how the test's library answers. One test at a
// time uses it; the driver makes these calls on the test's thread.
struct CallLog {
  std::vector<std::string> calls;  // "open-rm", "get 0x...", "set 0x... = 0x...", "close"
  ViSession rmSession = 0;
  // How the calls answer.
  bool refuseResourceManager = false;
  enum class FlagsRead { kForward, kFixed, kFail } flagsRead = FlagsRead::kForward;
  uint16_t fixedFlags = 0;
  bool refuseFlagsWrite = false;
};
CallLog callLog;

std::string Hex(uint64_t value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "0x%llX", static_cast<unsigned long long>(value));
  return buffer;
}

ViStatus LoggedOpenDefaultRM(ViSession* session) {
  callLog.calls.push_back("open-rm");
  if (callLog.refuseResourceManager) return VI_ERROR_SYSTEM_ERROR;
  const ViStatus status = RealDriverCalls().viOpenDefaultRM(session);
  if (status >= 0) callLog.rmSession = *session;
  return status;
}

ViStatus LoggedGetAttribute(ViObject vi, ViAttr attribute, void* value) {
  if (vi != callLog.rmSession) return RealDriverCalls().viGetAttribute(vi, attribute, value);
  callLog.calls.push_back("get " + Hex(attribute));
  if (attribute == VI_ATTR_VENDOR_RM_FLAGS) {
    switch (callLog.flagsRead) {
      case CallLog::FlagsRead::kForward:
        break;
      case CallLog::FlagsRead::kFixed:
        // A 16-bit attribute: two bytes are written, no more.
        std::memcpy(value, &callLog.fixedFlags, sizeof callLog.fixedFlags);
        return VI_SUCCESS;
      case CallLog::FlagsRead::kFail:
        return VI_ERROR_NSUP_ATTR;
    }
  }
  return RealDriverCalls().viGetAttribute(vi, attribute, value);
}

ViStatus LoggedSetAttribute(ViObject vi, ViAttr attribute, ViAttrState value) {
  if (vi != callLog.rmSession) return RealDriverCalls().viSetAttribute(vi, attribute, value);
  callLog.calls.push_back("set " + Hex(attribute) + " = " + Hex(value));
  if (attribute == VI_ATTR_VENDOR_RM_FLAGS && callLog.refuseFlagsWrite) {
    return VI_ERROR_NSUP_ATTR_STATE;
  }
  return RealDriverCalls().viSetAttribute(vi, attribute, value);
}

ViStatus LoggedClose(ViObject vi) {
  if (vi == callLog.rmSession && vi != 0) callLog.calls.push_back("close-rm");
  return RealDriverCalls().viClose(vi);
}

DriverCalls LoggedCalls() {
  DriverCalls calls = RealDriverCalls();
  calls.viOpenDefaultRM = LoggedOpenDefaultRM;
  calls.viGetAttribute = LoggedGetAttribute;
  calls.viSetAttribute = LoggedSetAttribute;
  calls.viClose = LoggedClose;
  return calls;
}
const DriverCalls kLoggedCalls = LoggedCalls();

class DriverConstructionTest : public ::testing::Test {
 protected:
  DriverConstructionTest() : logged_(kLoggedCalls) {
    callLog = CallLog();
    system_.Describe("resources:\n  GPIB0::5::INSTR: {}\n");
    system_.Configure("[ALIASES]\nNumAliases=1\nAlias0=\"'dmm','GPIB0::5::INSTR'\"\n");
  }
  ~DriverConstructionTest() override { callLog = CallLog(); }

  ScopedDriverCalls logged_;
  SimulatedSystem system_;
  RecordingSink sink_;
};

const std::string kFlags = Hex(VI_ATTR_VENDOR_RM_FLAGS);

TEST_F(DriverConstructionTest, TheResourceManagerFlagsAreReadAndWrittenBackWithTheDriversBits) {
  const struct {
    const char* what;
    CallLog::FlagsRead read;
    uint16_t fixed;
    bool refuseWrite;
    uint16_t written;
  } cases[] = {
      {"the library's own value", CallLog::FlagsRead::kForward, 0, false, 0x8018},
      {"other bits are kept", CallLog::FlagsRead::kFixed, 0x0101, false, 0x8119},
      {"bits already set", CallLog::FlagsRead::kFixed, 0x8018, false, 0x8018},
      {"a failed read starts from 0", CallLog::FlagsRead::kFail, 0, false, 0x8018},
      {"a refused write is no failure", CallLog::FlagsRead::kFixed, 0x0002, true, 0x801A},
  };
  for (const auto& c : cases) {
    callLog = CallLog();
    callLog.flagsRead = c.read;
    callLog.fixedFlags = c.fixed;
    callLog.refuseFlagsWrite = c.refuseWrite;
    HRESULT result = E_FAIL;
    auto driver = std::make_unique<CVisaSysExpertDriver>(&sink_, &result);
    EXPECT_EQ(result, S_OK) << c.what;
    EXPECT_EQ(callLog.calls, (std::vector<std::string>{"open-rm", "get " + kFlags,
                                                       "set " + kFlags + " = " + Hex(c.written)}))
        << c.what;
    if (c.read == CallLog::FlagsRead::kForward) {
      // The library keeps what the driver wrote on the session.
      uint16_t kept = 0;
      ASSERT_EQ(RealDriverCalls().viGetAttribute(callLog.rmSession, VI_ATTR_VENDOR_RM_FLAGS, &kept),
                VI_SUCCESS);
      EXPECT_EQ(kept, c.written) << c.what;
    }
    // The driver works on after its flags were refused or read as nothing.
    EXPECT_EQ(driver->GetItemAlias(L"GPIB0::5::INSTR"), L"dmm") << c.what;
    driver.reset();
    EXPECT_EQ(callLog.calls.back(), "close-rm") << c.what << ": the session is closed at the end";
  }
}

TEST_F(DriverConstructionTest, AResourceManagerThatCannotBeOpenedFailsConstruction) {
  callLog.refuseResourceManager = true;
  HRESULT result = S_OK;
  auto driver = std::make_unique<CVisaSysExpertDriver>(&sink_, &result);
  EXPECT_EQ(result, E_FAIL);
  driver.reset();
  EXPECT_EQ(callLog.calls, std::vector<std::string>{"open-rm"})
      << "nothing else is asked of the library, and no session is closed";
}

TEST_F(DriverConstructionTest, AConfigurationStoreThatCannotBeOpenedFailsConstruction) {
  // The library gives no path for the configuration file when the path is this long.
  const std::string unusable = system_.dir().path() + "/" + std::string(300, 'c') + ".ini";
  ASSERT_EQ(::setenv("SIMVISA_CONFIG_INI", unusable.c_str(), 1), 0);
  HRESULT result = S_OK;
  auto driver = std::make_unique<CVisaSysExpertDriver>(&sink_, &result);
  EXPECT_EQ(result, E_FAIL);
  EXPECT_EQ(driver->GetItemAlias(L"GPIB0::5::INSTR"), L"") << "no table without a store";
  driver.reset();
  EXPECT_EQ(callLog.calls, (std::vector<std::string>{"open-rm", "get " + kFlags,
                                                     "set " + kFlags + " = 0x8018", "close-rm"}));

  // With its path back the same system gives a working driver.
  ASSERT_EQ(::setenv("SIMVISA_CONFIG_INI", system_.configPath().c_str(), 1), 0);
  result = E_FAIL;
  driver = std::make_unique<CVisaSysExpertDriver>(&sink_, &result);
  EXPECT_EQ(result, S_OK);
  EXPECT_EQ(driver->GetItemAlias(L"GPIB0::5::INSTR"), L"dmm");
}

}  // namespace
}  // namespace zu::driver
