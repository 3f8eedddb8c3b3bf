/*
 * Checks that a ScopedSystemCalls changes which table Sys() returns, and that its end brings back
 * the table in use before it.
 */
#include "foundation/os/SystemCalls.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "foundation/testing/FaultInjection.h"

namespace zu::dsc::os {
namespace {

int FailingFsync(int) {
  errno = EIO;
  return -1;
}

TEST(SystemCallsTest, OverrideIsScopedAndNests) {
  EXPECT_EQ(zu::testing::EmptySlots(RealSystemCalls()), 0u);
  EXPECT_EQ(&Sys(), &RealSystemCalls());
  SystemCalls failing = RealSystemCalls();
  failing.fsync = FailingFsync;
  {
    ScopedSystemCalls outer(failing);
    // FailingFsync ignores its descriptor, so passing 0 syncs nothing real.
    EXPECT_EQ(Sys().fsync(0), -1);
    EXPECT_EQ(errno, EIO);
    {
      ScopedSystemCalls inner(RealSystemCalls());
      EXPECT_EQ(&Sys(), &RealSystemCalls());
    }
    // Comparing addresses shows the table is used in place, not copied, so `failing` must outlive
    // `outer`.
    EXPECT_EQ(&Sys(), &failing);
  }
  EXPECT_EQ(&Sys(), &RealSystemCalls());
}

}  // namespace
}  // namespace zu::dsc::os
