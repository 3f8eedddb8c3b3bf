/*
 * Runs real threads through two derived classes and checks what the body sees and what the
 * controlling thread gets back. ProbeThread writes its findings into plain fields, which a test
 * reads only after Join(), so the join orders the write before the read. GatedThread holds its
 * body at a future until Open(), so the thread is certain to exist while a test schedules it or
 * starts it again. Both classes join in their own destructors, because the base destructor does
 * not.
 */
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/dsc/exception/InvalidArgument.h"
#include "foundation/dsc/osdep/PosixError.h"
#include "foundation/dsc/osdep/RealtimeKernel.h"
#include "foundation/dsc/osdep/Thread.h"
#include "foundation/testing/TempDir.h"

namespace zu::dsc::osdep {
namespace {

// Records what the body sees about its own thread.
class ProbeThread : public Thread {
 public:
  // The join has to happen here, while this class's part still exists: the body writes these
  // fields and is reached through the virtual Run().
  ~ProbeThread() override { Join(); }

  std::string kernelName;
  size_t stackSize = 0;
  bool signalsBlocked = false;
  bool selfJoinReturned = false;

 protected:
  int Run() override {
    // A kernel name takes at most 15 characters plus the NUL, and pthread_getname_np refuses a
    // buffer shorter than 16 bytes.
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    kernelName = name;
    pthread_attr_t attr;
    // On failure stackSize stays 0. On success the attribute object holds resources and has to be
    // destroyed.
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      pthread_attr_getstacksize(&attr, &stackSize);
      pthread_attr_destroy(&attr);
    }
    sigset_t mask;
    // With a null new set the call changes nothing and only stores the current mask; the first
    // argument is then ignored.
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    signalsBlocked = sigismember(&mask, SIGINT) == 1 && sigismember(&mask, SIGTERM) == 1 &&
                     sigismember(&mask, SIGUSR1) == 1;
    // Would deadlock (or fail) if Join tried to join the calling thread.
    Join();
    // Reached only when Join() has returned inside the body, so false after the outer join would
    // mean that it threw or never came back.
    selfJoinReturned = true;
    return 0;
  }
};

// The name has 29 characters, so it becomes "VISA R" + "..." + "Thread" with the space replaced,
// 15 characters in all.
TEST(ThreadRunTest, BodySeesItsNameBlockedSignalsAndCanJoinItself) {
  ProbeThread thread;
  thread.Start("VISA Resource ID Cache Thread", 0);
  thread.Join();
  EXPECT_EQ(thread.kernelName, "VISA_R...Thread");
  EXPECT_TRUE(thread.signalsBlocked);
  EXPECT_TRUE(thread.selfJoinReturned);
}

TEST(ThreadRunTest, RealtimeKernelGivesDefaultStacksOf256KiB) {
#ifdef __SANITIZE_THREAD__
  GTEST_SKIP() << "ThreadSanitizer enlarges thread stacks";
#endif
  zu::testing::TempDir dir;
  {
    // The flag is declared before the thread and so outlives it; the block ends this flag before
    // the second one is installed.
    ScopedRealtimeFlagFile flag(dir.Write("realtime", "1"));
    ProbeThread thread;
    thread.Start(nullptr, 0);
    thread.Join();
    EXPECT_EQ(thread.stackSize, Thread::kRealtimeStackSize);
  }
  {
    ScopedRealtimeFlagFile flag(dir.File("absent"));
    ProbeThread thread;
    thread.Start(nullptr, 0);
    thread.Join();
    // The system default varies between machines, so the test compares it only with the realtime
    // size and names no expected value.
    EXPECT_NE(thread.stackSize, Thread::kRealtimeStackSize);
  }
}

TEST(ThreadRunTest, ExplicitStackSizeIsUsableStack) {
  ProbeThread thread;
  thread.Start("sized", 1 << 20);
  thread.Join();
  // At least, not exactly, 1 MiB: the guard area is added to the size asked for.
  EXPECT_GE(thread.stackSize, size_t{1} << 20);
}

TEST(ThreadRunTest, RefusedStartLeavesNoThreadAndCanBeRetried) {
  ProbeThread thread;
  try {
    thread.Start("tiny", 1);  // below PTHREAD_STACK_MIN
    FAIL() << "a one-byte stack must be refused";
  } catch (const PosixError& error) {
    EXPECT_EQ(error.error(), EINVAL);
    EXPECT_NE(std::string(error.what()).find("pthread_attr_setstacksize"), std::string::npos);
  }
  // The refused Start() must leave the object as if never started; otherwise this would try to
  // join a thread that does not exist.
  thread.Join();  // nothing to join
  thread.Start("retry", 0);
  thread.Join();
  EXPECT_TRUE(thread.selfJoinReturned);
}

// A body that waits until the test lets it finish.
class GatedThread : public Thread {
 public:
  // The gate opens before the join, since a test that leaves early, for instance through
  // GTEST_SKIP, would otherwise wait for ever on a body still at the gate.
  ~GatedThread() override {
    Open();
    Join();
  }
  void Open() {
    // A second set_value() on a promise throws. The exchange lets only the first call through, so
    // a test may call Open() and the destructor may call it again.
    if (!opened_.exchange(true)) gate_.set_value();
  }
  std::atomic<int> runs{0};

 protected:
  int Run() override {
    ++runs;
    gateFuture_.wait();
    return 7;
  }

 private:
  std::promise<void> gate_;
  // Must stay declared after gate_: members are initialised in declaration order and this one
  // takes its future from the promise.
  std::shared_future<void> gateFuture_ = gate_.get_future().share();
  std::atomic<bool> opened_{false};
};

// The first Join() may find the body still returning or already finished; the second finds nothing
// left to join.
TEST(ThreadJoinTest, JoinAfterTheBodyReturnedAndAgainDoesNothing) {
  GatedThread thread;
  thread.Start("gated", 0);
  thread.Open();
  thread.Join();
  thread.Join();
  EXPECT_EQ(thread.runs.load(), 1);
}

TEST(ThreadJoinTest, ConcurrentJoinsAllReturnAfterTheBody) {
  GatedThread thread;
  thread.Start("gated", 0);
  std::atomic<int> returned{0};
  std::vector<std::thread> joiners;
  for (int i = 0; i < 4; ++i) {
    joiners.emplace_back([&] {
      thread.Join();
      ++returned;
    });
  }
  // Some joiners may already be waiting and others may not have reached Join() yet. Both orders
  // have to end with all four returning.
  thread.Open();
  for (auto& joiner : joiners) joiner.join();
  EXPECT_EQ(returned.load(), 4);
  EXPECT_EQ(thread.runs.load(), 1);
}

TEST(ThreadJoinTest, SecondStartWhileRunningIsRefused) {
  GatedThread thread;
  thread.Start("gated", 0);
  // The gate is still closed, so the first body cannot have finished and the refusal does not
  // depend on timing.
  EXPECT_THROW(thread.Start("again", 0), exception::InvalidArgument);
  thread.Open();
  thread.Join();
  EXPECT_EQ(thread.runs.load(), 1);
}

TEST(ThreadSchedulingTest, NormalLevelRoundTrips) {
  GatedThread thread;
  thread.Start("sched", 0);
  thread.SetPriority(Thread::kNormalPriority);
  EXPECT_EQ(thread.GetPriority(), Thread::kNormalPriority);
  thread.SetRelativePriority(0);
  EXPECT_EQ(thread.GetPriority(), Thread::kNormalPriority);
}

TEST(ThreadSchedulingTest, RealtimeLevelsWhenThePlatformAllowsThem) {
  GatedThread thread;
  thread.Start("sched", 0);
  try {
    thread.SetPriority(6);  // SCHED_RR 20
  } catch (const PosixError& error) {
    // Ends the test here; the destructor of `thread` then opens the gate and joins.
    GTEST_SKIP() << "realtime scheduling not permitted here: " << error.what();
  }
  EXPECT_EQ(thread.GetPriority(), 6);
  // Policy in the upper half, priority 15 in the lower. SCHED_RR is the policy level 6 has just
  // set, so the level table is not reset. 15 is equally far from 10 and 20, and the higher level
  // is expected.
  thread.SetRawPriority((SCHED_RR << 16) | 15);
  EXPECT_EQ(thread.GetPriority(), 6) << "15 lies between the levels 5 (10) and 6 (20)";
  // Relative -4 is level 0, yet level 4 is expected back: GetPriority() describes the current
  // scheduling and does not remember the level that was set.
  thread.SetRelativePriority(-4);
  EXPECT_EQ(thread.GetPriority(), Thread::kNormalPriority);
}

TEST(ThreadSchedulingTest, AffinityRoundTrips) {
  GatedThread thread;
  thread.Start("cpus", 0);
  const cpu_set_t initial = thread.GetAffinity();
  // Picks a processor the thread is already allowed on; processor 0 may be excluded, for example
  // by a container's CPU set.
  int first = -1;
  for (int cpu = 0; cpu < CPU_SETSIZE && first < 0; ++cpu) {
    if (CPU_ISSET(cpu, &initial)) first = cpu;
  }
  ASSERT_GE(first, 0);
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  thread.SetAffinity(one);
  const cpu_set_t seen = thread.GetAffinity();
  EXPECT_TRUE(CPU_EQUAL(&seen, &one));
  thread.BindToAllProcessors();
  const cpu_set_t all = thread.GetAffinity();
  // The system may narrow the request to the processors this process may use, so only a non-empty
  // set containing `first` is expected.
  EXPECT_GE(CPU_COUNT(&all), 1);
  EXPECT_TRUE(CPU_ISSET(first, &all));
}

// Calls the running thread's system refuses report their fixed site numbers.
TEST(ThreadSchedulingTest, RefusalsOfARunningThreadReportTheFixedLines) {
  GatedThread thread;
  thread.Start("refused", 0);
  try {
    thread.SetRawPriority(0x7fff0000);  // no such scheduling policy
    ADD_FAILURE() << "an unknown policy was accepted";
  } catch (const PosixError& error) {
    EXPECT_EQ(error.error(), EINVAL);
    // The literal pins the published number, so a changed kLineSetSchedParam fails here.
    EXPECT_EQ(error.line(), 445);
    // rfind with start position 0 can match only at the beginning, so this is a prefix test that
    // leaves the rest of the message open.
    EXPECT_EQ(std::string(error.what()).rfind("pthread_setschedparam failed at osdep/Thread:445", 0),
              0u)
        << error.what();
  }
  cpu_set_t none;
  // An empty set leaves the thread nowhere to run, which the kernel refuses with EINVAL.
  CPU_ZERO(&none);
  try {
    thread.SetAffinity(none);
    ADD_FAILURE() << "an empty processor set was accepted";
  } catch (const PosixError& error) {
    EXPECT_EQ(error.error(), EINVAL);
    EXPECT_EQ(error.line(), 465);
    EXPECT_EQ(std::string(error.what()).rfind("pthread_setaffinity_np failed at osdep/Thread:465", 0),
              0u)
        << error.what();
  }
  EXPECT_EQ(thread.GetPriority(), Thread::kNormalPriority);  // still schedulable
  thread.Open();
  thread.Join();
}

}  // namespace
}  // namespace zu::dsc::osdep
