// The console's token file on a real file, its read made to fail through the programs'
// system-call table: the failure is a usage error naming the file and the reason.
#include "host/console/TokenFile.h"

#include <sys/stat.h>

#include <cerrno>

#include <gtest/gtest.h>

#include "foundation/testing/FileContents.h"
#include "foundation/testing/TempDir.h"
#include "host/client/Errors.h"
#include "kit/testing/ProgramFaults.h"

namespace visasys::serve {
namespace {

TEST(TokenFileTest, AFailedReadIsAUsageErrorThatNamesTheFileAndTheReason) {
  zu::testing::TempDir dir;
  const std::string path = dir.File("token");
  zu::testing::WriteFile(path, "  s3cret-token \nsecond line\n");
  ASSERT_EQ(chmod(path.c_str(), 0600), 0);
  EXPECT_EQ(ReadTokenFile(path), "s3cret-token");
  try {
    kit::testing::ProgramFaults faults(kit::testing::kCallRead, 1, EIO);
    ReadTokenFile(path);
    ADD_FAILURE() << "the token was read";
  } catch (const HostError& failure) {
    EXPECT_EQ(failure.status(), kExitUsage);
    EXPECT_EQ(failure.Line(), "--token-file '" + path + "': Input/output error");
  }
}

}  // namespace
}  // namespace visasys::serve
