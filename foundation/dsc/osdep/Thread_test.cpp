/*
 * Checks the parts of Thread that need no running body: name shortening, level ranges, and the
 * errors of refused starts and of scheduling calls made without a thread. ExpectRefusal compares
 * the call name, site number and error of one refusal, and the last two tests are built on it.
 * IdleThread does not join in its destructor, which works because no Start() here succeeds; a test
 * that starts it for real has to call Join() itself.
 */
#include "foundation/dsc/osdep/Thread.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <functional>
#include <limits>
#include <string>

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

// In the last case both cuts meet a space: "first " and "last 6" are kept whole, and the
// replacement gives "first_...last_6".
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

// No thread exists here, so InvalidArgument also shows that the range is checked before the
// thread; the other order would give ESRCH. Relative -5 and 5 correspond to levels -1 and 9, just
// outside 0..8.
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
    // Level 4 is valid, so the refusal can come only from the missing thread.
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

// The report names the refused call at its fixed site number, under the
// stable path "osdep/Thread", and carries the error number.
void ExpectRefusal(const std::function<void()>& operation, const char* call, int line,
                   int error) {
  try {
    operation();
    ADD_FAILURE() << call << ": no exception";
  } catch (const PosixError& refusal) {
    EXPECT_EQ(refusal.line(), line) << refusal.what();
    // An `error` of 0 means that any non-zero number will do, for calls whose error depends on the
    // system.
    if (error != 0) {
      EXPECT_EQ(refusal.error(), error) << refusal.what();
    } else {
      EXPECT_NE(refusal.error(), 0) << refusal.what();
    }
    // For a failed creation this gives "pthread_create failed at osdep/Thread:666: ", which has to
    // open the message.
    const std::string where =
        std::string(call) + " failed at osdep/Thread:" + std::to_string(line) + ": ";
    EXPECT_EQ(std::string(refusal.what()).rfind(where, 0), 0u) << refusal.what();
  }
}

// Each attempt also tests the one before it: had a failed Start() left the object marked as
// running, the next would throw InvalidArgument, which ExpectRefusal does not expect.
TEST(ThreadTest, RefusedStartsReportTheFixedLinesAndLeaveTheThreadStartable) {
  IdleThread thread;
  // Below the smallest stack there is.
  ExpectRefusal([&] { thread.Start("tiny", 1); }, "pthread_attr_setstacksize", 642, EINVAL);
  // A stack no address space can hold: the attribute takes it, the creation fails.
  ExpectRefusal([&] { thread.Start("huge", std::numeric_limits<size_t>::max() - 1); },
                "pthread_create", 666, 0);
  // Neither attempt left the object marked as running.
  ExpectRefusal([&] { thread.Start("tiny", 1); }, "pthread_attr_setstacksize", 642, EINVAL);
  thread.Join();
}

TEST(ThreadTest, SchedulingCallsWithoutAThreadReportTheLinesOfTheirCalls) {
  IdleThread thread;
  cpu_set_t cpus;
  // The set is empty on purpose or not, it makes no difference: ESRCH is expected because the
  // check for a thread comes before the system call.
  CPU_ZERO(&cpus);
  ExpectRefusal([&] { thread.GetPriority(); }, "pthread_getschedparam", 416, ESRCH);
  ExpectRefusal([&] { thread.SetPriority(4); }, "pthread_setschedparam", 445, ESRCH);
  ExpectRefusal([&] { thread.GetAffinity(); }, "pthread_getaffinity_np", 458, ESRCH);
  ExpectRefusal([&] { thread.SetAffinity(cpus); }, "pthread_setaffinity_np", 465, ESRCH);
  // Shares its call name with SetAffinity(), so only the number, 474 against 465, tells the two
  // reports apart.
  ExpectRefusal([&] { thread.BindToAllProcessors(); }, "pthread_setaffinity_np", 474, ESRCH);
}

}  // namespace
}  // namespace zu::dsc::osdep
