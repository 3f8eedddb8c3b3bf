#include "foundation/dsc/DebugPrint.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/testing/StandardErrorCapture.h"

namespace {

using zu::dsc::DebugLevel;
using zu::dsc::DebugPrint;

class DebugPrintTest : public ::testing::Test {
 protected:
  ~DebugPrintTest() override { zu::dsc::SetDebugLevel(levelBefore_); }

  const DebugLevel levelBefore_ = zu::dsc::GetDebugLevel();
};

TEST_F(DebugPrintTest, ErrorsAreWrittenByDefaultAsOneLineEach) {
  EXPECT_EQ(levelBefore_, DebugLevel::kError);
  zu::testing::StandardErrorCapture capture;
  DebugPrint(DebugLevel::kError, "reading %s failed: %d", "/x/rsrcid.xml", 12);
  DebugPrint(DebugLevel::kWarning, "not at this level");
  DebugPrint(DebugLevel::kOff, "never");
  EXPECT_EQ(capture.Text(), "zuVISAsys: reading /x/rsrcid.xml failed: 12\n");
}

TEST_F(DebugPrintTest, TheLevelDecidesWhatIsWritten) {
  static const struct {
    DebugLevel level;
    const char* expected;
  } kCases[] = {
      {DebugLevel::kOff, ""},
      {DebugLevel::kError, "zuVISAsys: e\n"},
      {DebugLevel::kWarning, "zuVISAsys: e\nzuVISAsys: w\n"},
      {DebugLevel::kInfo, "zuVISAsys: e\nzuVISAsys: w\nzuVISAsys: i\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(static_cast<int>(c.level));
    zu::dsc::SetDebugLevel(c.level);
    zu::testing::StandardErrorCapture capture;
    DebugPrint(DebugLevel::kError, "e");
    DebugPrint(DebugLevel::kWarning, "w");
    DebugPrint(DebugLevel::kInfo, "i");
    EXPECT_EQ(capture.Text(), c.expected);
  }
}

// A report of a structured error is a JSON text of any length; it is written whole.
TEST_F(DebugPrintTest, ALongLineIsWrittenWhole) {
  const std::string report(5000, 'x');
  zu::testing::StandardErrorCapture capture;
  DebugPrint(DebugLevel::kError, "failed: %s.", report.c_str());
  EXPECT_EQ(capture.Text(), "zuVISAsys: failed: " + report + ".\n");
}

}  // namespace
