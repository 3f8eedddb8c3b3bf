#include "filewatch/tools/FileModificationTime.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <string>

#include "foundation/err/Exception.h"
#include "foundation/os/SystemCalls.h"
#include "foundation/testing/TempDir.h"

namespace zuafa {
namespace {

using zu::dsc::os::RealSystemCalls;
using zu::dsc::os::ScopedSystemCalls;
using zu::dsc::os::SystemCalls;

int statErrno = 0;
int statCalls = 0;
int FailingStat(const char*, struct stat*) {
  ++statCalls;
  errno = statErrno;
  return -1;
}

TEST(FileModificationTimeTest, MissingFilesAreEqualAndDifferFromExistingOnes) {
  zu::testing::TempDir dir;
  const auto missing = FileModificationTime::Of(dir.File("a"));
  EXPECT_FALSE(missing.exists);
  EXPECT_EQ(missing, FileModificationTime::Of(dir.File("b")));
  std::ofstream(dir.File("a")) << "x";
  const auto present = FileModificationTime::Of(dir.File("a"));
  EXPECT_TRUE(present.exists);
  EXPECT_NE(present, missing);
  struct timespec times[2] = {{0, UTIME_OMIT}, {1234, 5678}};
  ASSERT_EQ(::utimensat(AT_FDCWD, dir.File("a").c_str(), times, 0), 0);
  const auto set = FileModificationTime::Of(dir.File("a"));
  EXPECT_EQ(set.seconds, 1234);
  EXPECT_EQ(set.nanoseconds, 5678);
  EXPECT_NE(set, present);
}

TEST(FileModificationTimeTest, StatFailuresReportPermissionOrOsFault) {
  struct Case {
    int err;
    int code;
    const char* json;
  };
  const Case cases[] = {
      {EACCES, -52026,
       R"({"error_constant":"zuapalerr_insufficientPermissions",)"
       R"("file":"zuafa/tools/FileModificationTime","line":98,"component":"zuVISAsys",)"
       R"("internal_error":{"api":"errno","code":13,"string":"Permission denied"}})"},
      {EIO, -52008,
       R"({"error_constant":"zuapalerr_osFault","file":"zuafa/tools/FileModificationTime",)"
       R"("line":104,"component":"zuVISAsys","internal_error":{"api":"errno","code":5,)"
       R"("string":"Input/output error"}})"},
  };
  SystemCalls calls = RealSystemCalls();
  calls.stat = FailingStat;
  ScopedSystemCalls scope(calls);
  for (const Case& c : cases) {
    statErrno = c.err;
    zuerr::ErrorStatus status;
    const auto result = FileModificationTime::Of("/any", status);
    EXPECT_FALSE(result.exists);
    EXPECT_EQ(status.code(), c.code);
    EXPECT_STREQ(status.json(), c.json);
    try {
      FileModificationTime::Of(std::string("/any"));
      ADD_FAILURE() << "no exception";
    } catch (const zuerr::Exception& e) {
      EXPECT_STREQ(e.what(), c.json);
    }
  }
  statCalls = 0;
  zuerr::ErrorStatus failed;
  failed.SetCode(-1);
  EXPECT_FALSE(FileModificationTime::Of("/any", failed).exists);
  EXPECT_EQ(statCalls, 0);
}

}  // namespace
}  // namespace zuafa
