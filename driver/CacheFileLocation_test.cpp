/*
 * Drives CacheFilePath through a table of cases by putting a fake location function in place of
 * the library's. The fake takes its answer from two globals, which each case sets before the call.
 */
#include "driver/CacheFileLocation.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>

#include "config/VisaLocations.h"
#include "foundation/visa/VisaLibrary.h"

namespace zu::driver {
namespace {

// What the library's visaResourceIdPath answers in the test: a status and a path.
int32_t answeredStatus = 0;
// The table holds plain function pointers, which cannot carry state, hence the globals.
const char* answeredPath = "";

// Fills the path even when the status is a failure, so the case with -1 proves that the status
// alone is enough to refuse.
int32_t ResourceIdPath(char* buffer) {
  std::strncpy(buffer, answeredPath, kVisaBufferSize);
  return answeredStatus;
}

// Fails if called, for the two locations this test does not need.
int32_t Unused(char*) { return -1; }

TEST(CacheFileLocationTest, ThePathIsTheLibrarysAnswerAndNoneIsRefused) {
  static constexpr visacfg::VisaLocations kTable = {.visaConfigIniPath = Unused,
                                                    .visaFrameworkPath = Unused,
                                                    .visaResourceIdPath = ResourceIdPath};
  const visacfg::ScopedVisaLocations scope(kTable);
  struct Case {
    int32_t status;
    const char* path;
    const char* expected;  // null: refused
  };
  const Case cases[] = {
      {0, "/var/lib/visa/rsrcid.xml", "/var/lib/visa/rsrcid.xml"},
      {1, "/var/lib/visa/rsrcid.xml", "/var/lib/visa/rsrcid.xml"},  // a warning is no failure
      {-1, "/var/lib/visa/rsrcid.xml", nullptr},
      {0, "", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.path);
    answeredStatus = c.status;
    answeredPath = c.path;
    if (c.expected != nullptr) {
      EXPECT_EQ(CacheFilePath(), c.expected);
    } else {
      EXPECT_THROW(CacheFilePath(), std::runtime_error);
    }
  }
}

}  // namespace
}  // namespace zu::driver
