#include "foundation/dsc/osdep/RealtimeKernel.h"

#include <gtest/gtest.h>

#include "foundation/dsc/RecursiveMutex.h"
#include "foundation/testing/TempDir.h"

namespace zu::dsc::osdep {
namespace {

struct FlagCase {
  const char* content;  // nullptr: no file at all
  bool realtime;
};

class RealtimeFlagTest : public ::testing::TestWithParam<FlagCase> {};

TEST_P(RealtimeFlagTest, OnlyALeadingOneMeansRealtime) {
  zu::testing::TempDir dir;
  const std::string path = dir.File("realtime");
  if (GetParam().content != nullptr) dir.Write("realtime", GetParam().content);
  ScopedRealtimeFlagFile flag(path);
  EXPECT_EQ(IsRealtimeKernel(), GetParam().realtime);
  // The mutexes follow the same answer.
  RecursiveMutex mutex;
  EXPECT_EQ(mutex.PriorityInheritance(), GetParam().realtime);
}

INSTANTIATE_TEST_SUITE_P(Contents, RealtimeFlagTest,
                         ::testing::Values(FlagCase{"1", true}, FlagCase{"1\n", true},
                                           FlagCase{"0\n", false}, FlagCase{"", false},
                                           FlagCase{" 1", false}, FlagCase{"yes", false},
                                           FlagCase{nullptr, false}));

TEST(RealtimeKernelTest, AnswerIsCachedUntilTheSeamChanges) {
  zu::testing::TempDir dir;
  const std::string path = dir.Write("realtime", "1");
  {
    ScopedRealtimeFlagFile flag(path);
    EXPECT_TRUE(IsRealtimeKernel());
    dir.Write("realtime", "0");
    EXPECT_TRUE(IsRealtimeKernel()) << "computed once, not per call";
  }
  ScopedRealtimeFlagFile again(path);
  EXPECT_FALSE(IsRealtimeKernel());
}

TEST(RealtimeKernelTest, UnreadableFlagIsNotRealtime) {
  zu::testing::TempDir dir;
  // A directory opens but cannot be read.
  ScopedRealtimeFlagFile flag(dir.path());
  EXPECT_FALSE(IsRealtimeKernel());
}

}  // namespace
}  // namespace zu::dsc::osdep
