// Fixture for tests of the library through its C entry points: a temporary directory with a
// system description and a configuration file that the environment points at (and the lock
// files), and a resource-manager session. Test-only; one thread sets it up.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/testing/StandInSystem.h"
#include "simvisa/SimVisaExports.h"
#include "simvisa/TestSupport.h"
#include "simvisa/VisaConstants.h"

namespace simvisa {
namespace testing {

class LibraryTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(viOpenDefaultRM(&rm_), kSuccess); }
  void TearDown() override { viClose(rm_); }

  // Replaces the description or the configuration file, as an editor would.
  void Describe(const std::string& yaml) { ReplaceFile(systemPath_, yaml); }
  void Configure(const std::string& ini) { ReplaceFile(iniPath_, ini); }

  // Every name viFindRsrc and viFindNext report for expr; empty when nothing matches.
  std::vector<std::string> Find(const char* expr, ViStatus* status = nullptr) {
    std::vector<std::string> names;
    ViFindList list = 0;
    uint32_t count = 0;
    char desc[256];
    ViStatus s = viFindRsrc(rm_, expr, &list, &count, desc);
    if (status) *status = s;
    if (s < kSuccess) return names;
    names.push_back(desc);
    while (viFindNext(list, desc) == kSuccess) names.push_back(desc);
    EXPECT_EQ(names.size(), count);
    viClose(list);
    return names;
  }

  std::string Text(ViSession vi, ViAttr attr) {
    char text[256] = "";
    EXPECT_EQ(viGetAttribute(vi, attr, text), kSuccess) << std::hex << attr;
    return text;
  }
  template <typename T>
  T Value(ViSession vi, ViAttr attr) {
    T value{};
    EXPECT_EQ(viGetAttribute(vi, attr, &value), kSuccess) << std::hex << attr;
    return value;
  }

  TempDir dir_;
  std::string systemPath_ = dir_.File("system.yaml");
  std::string iniPath_ = dir_.File("visaconf.ini");
  zu::testing::ScopedStandInSystem standIn_{zu::testing::StandInFilesIn(dir_.path())};
  // The lock files of local resources (ResourceLockFile.h) stay in the test's directory, out
  // of the way of other test programs running at the same time.
  ScopedEnv runtime_{"XDG_RUNTIME_DIR", dir_.path()};
  ViSession rm_ = 0;
};

}  // namespace testing
}  // namespace simvisa
