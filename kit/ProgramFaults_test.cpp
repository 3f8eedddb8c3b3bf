// The programs' fault layer on real descriptors (a pipe): it fails the counted calls chosen,
// passes every other call on, and leaves the table as it found it.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <gtest/gtest.h>

#include "kit/ProgramSystemCalls.h"
#include "kit/UniqueFd.h"
#include "kit/testing/ProgramFaults.h"

namespace kit {
namespace {

TEST(ProgramFaultsTest, FailsTheChosenCountedCallsAndPassesTheRestOn) {
  int ends[2];
  ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
  const UniqueFd readEnd(ends[0]), writeEnd(ends[1]);
  const ProgramSystemCalls* before = &Sys();
  std::string results;
  {
    // Writes 2 and 3 fail; reads are not counted and reach the pipe.
    testing::ProgramFaults faults(testing::kCallWrite, 2, ENOSPC, 2);
    EXPECT_NE(&Sys(), before);
    for (int call = 1; call <= 4; ++call) {
      errno = 0;
      const bool wrote = Sys().write(writeEnd.get(), "x", 1) == 1;
      results += wrote ? "w" : (errno == ENOSPC ? "F" : "?");
    }
    char got[8];
    EXPECT_EQ(Sys().read(readEnd.get(), got, sizeof got), 2);
    EXPECT_EQ(faults.Calls(), 4);
    EXPECT_EQ(faults.Injected(), 2);
  }
  EXPECT_EQ(results, "wFFw");
  EXPECT_EQ(&Sys(), before) << "the table in use before is back";
  EXPECT_EQ(Sys().write(writeEnd.get(), "x", 1), 1);
}

}  // namespace
}  // namespace kit
