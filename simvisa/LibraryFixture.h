// Fixture for tests of the library through its C entry points: a temporary directory with a
// system description and a configuration file that the environment points at (and the lock
// files), and a resource-manager session. Test-only; one thread sets it up.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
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

  // viWrite of all of text, which a device must take whole.
  static ViStatus Write(ViSession vi, const std::string& text) {
    ViUInt32 written = 0;
    const ViStatus status = viWrite(vi, reinterpret_cast<ViConstBuf>(text.data()), static_cast<ViUInt32>(text.size()), &written);
    EXPECT_EQ(written, text.size());
    return status;
  }
  // viRead of at most count bytes: its status and what it stored.
  static std::pair<ViStatus, std::string> Read(ViSession vi, ViUInt32 count) {
    std::string buffer(count, '\0');
    ViUInt32 got = 12345;
    const ViStatus status = viRead(vi, reinterpret_cast<ViByte*>(buffer.data()), count, &got);
    EXPECT_LE(got, count);
    buffer.resize(got);
    return {status, buffer};
  }
  // The answer "+1.5;+2.5\n" of an instrument's READ? read to the term char ';' first, then
  // with a count smaller than the rest (which stays for the next read), then to END.
  static void ReadsToTermCharThenCountThenEnd(ViSession vi) {
    ASSERT_EQ(viSetAttribute(vi, kAttrTermChar, ';'), kSuccess);
    ASSERT_EQ(viSetAttribute(vi, kAttrTermCharEn, 1), kSuccess);
    EXPECT_EQ(Read(vi, 256), std::make_pair(kSuccessTermChar, std::string("+1.5;")));
    ASSERT_EQ(viSetAttribute(vi, kAttrTermCharEn, 0), kSuccess);
    EXPECT_EQ(Read(vi, 2), std::make_pair(kSuccessMaxCount, std::string("+2")));
    EXPECT_EQ(Read(vi, 256), std::make_pair(kSuccess, std::string(".5\n")));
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
