#include "foundation/dsc/osdep/Thread.h"

#include <gtest/gtest.h>

#include "foundation/dsc/exception/InvalidArgument.h"
#include "foundation/dsc/osdep/PosixError.h"

namespace zu::dsc::osdep {
namespace {

struct NameCase {
  const char* given;
  const char* kernel;
};

class KernelNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(KernelNameTest, ShortensAndReplacesSpaces) {
  EXPECT_EQ(Thread::KernelName(GetParam().given), GetParam().kernel);
}

INSTANTIATE_TEST_SUITE_P(
    Names, KernelNameTest,
    ::testing::Values(NameCase{"VISA Resource ID Cache Thread", "VISA_R...Thread"},
                      NameCase{"abc def ghi jkl", "abc_def_ghi_jkl"},   // 15: unchanged
                      NameCase{"abcdefghijklmnop", "abcdef...klmnop"},  // 16: shortened
                      NameCase{"a b", "a_b"}, NameCase{"", ""},
                      NameCase{"first 6X middle X last 6", "first_...last_6"}));

class IdleThread : public Thread {
 protected:
  int Run() override { return 0; }
};

TEST(ThreadTest, PriorityLevelsOutsideTheTableAreRejected) {
  IdleThread thread;
  for (int level : {-1, 9, 100}) {
    EXPECT_THROW(thread.SetPriority(level), exception::InvalidArgument) << level;
  }
  for (int relative : {-5, 5}) {
    EXPECT_THROW(thread.SetRelativePriority(relative), exception::InvalidArgument) << relative;
  }
}

TEST(ThreadTest, SchedulingCallsWithoutAThreadFailCleanly) {
  IdleThread thread;
  try {
    thread.SetPriority(4);
    FAIL() << "no thread to schedule";
  } catch (const PosixError& error) {
    EXPECT_EQ(error.error(), ESRCH);
  }
  EXPECT_THROW(thread.GetPriority(), PosixError);
  EXPECT_THROW(thread.GetAffinity(), PosixError);
  EXPECT_THROW(thread.BindToAllProcessors(), PosixError);
  thread.Join();  // never started: returns at once
}

}  // namespace
}  // namespace zu::dsc::osdep
