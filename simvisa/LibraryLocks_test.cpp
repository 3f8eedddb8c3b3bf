// viLock and viUnlock through libvisa.so: two sessions of one process on one resource (the
// second opened by another spelling of its name), a child process holding the lock of a
// local resource, and the lock access modes of viOpen.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/testing/ChildProcess.h"
#include "simvisa/LibraryFixture.h"
#include "simvisa/LockStatus.h"

namespace simvisa {
namespace testing {
namespace {

// Two spellings of one simulated serial line: a local resource, locked across processes.
constexpr const char* kResource = "ASRL2::INSTR";
// Differs from kResource only in case, so two sessions meet on one lock only if the library keys
// it by the resource and not by the text passed to viOpen.
constexpr const char* kOtherSpelling = "asrl2::instr";

// Returns the status alone and leaves the byte count unchecked, because many callers expect a
// refusal; the fixture's Write also demands that the whole text was taken.
ViStatus WriteText(ViSession vi, const std::string& text) {
  ViUInt32 written = 0;
  return viWrite(vi, reinterpret_cast<ViConstBuf>(text.data()), static_cast<ViUInt32>(text.size()), &written);
}

// Two sessions of one resource manager on the same serial line, a_ opened by one spelling and b_
// by the other. A test may leave locks or sessions behind, since TearDown closes rm_ and its
// sessions go with it.
class LockTest : public LibraryTest {
 protected:
  // The base SetUp has to run first because it opens rm_, and the description has to be in place
  // before viOpen looks for the resource in it.
  void SetUp() override {
    LibraryTest::SetUp();
    Describe("resources:\n  ASRL2::INSTR: {}\n  GPIB0::5::INSTR: {}\n");
    ASSERT_EQ(viOpen(rm_, kResource, 0, 0, &a_), kSuccess);
    ASSERT_EQ(viOpen(rm_, kOtherSpelling, 0, 0, &b_), kSuccess);
  }
  // A null request asks the library for a new key. With the default time-out of 0 a conflicting
  // request comes back as kErrorTimeout at once, so a single-threaded test cannot hang on it.
  ViStatus LockShared(ViSession vi, const char* requested, uint32_t timeout = 0) {
    char key[256] = "untouched";
    const ViStatus status = viLock(vi, kLockShared, timeout, requested, key);
    // Nested locks return success codes other than kSuccess, hence the comparison with >=. A
    // refused request leaves lastKey_ as it was, so a later step can still ask for the key of the
    // lock that is held.
    if (status >= kSuccess) lastKey_ = key;
    return status;
  }
  // Reports the state of the resource, not what vi itself holds: while a_ has an exclusive lock,
  // b_ reads kLockExclusive too.
  uint32_t LockState(ViSession vi) { return Value<ViUInt32>(vi, kAttrRsrcLockState); }

  ViSession a_ = 0, b_ = 0;
  // Key of the latest shared lock granted to either session; this is how b_ learns the key that a_
  // was given.
  std::string lastKey_;
};

enum class Op { kLockExclusive, kLockSharedNewKey, kLockSharedLastKey, kLockSharedAlpha, kLockSharedBeta,
                kUnlock, kWrite, kSetBaud, kSetTimeout, kState, kCloseAndReopen };
struct Step {
  char who;  // 'a' or 'b'
  Op op;
  // Not looked at for kCloseAndReopen, where both calls must succeed.
  ViStatus expected;  // for kState: the lock state
};
// Steps run in order on a_ and b_, and the sessions carry over from case to case, so a case has to
// release every lock it takes.
struct Case {
  const char* name;
  std::vector<Step> steps;
};

// Plays each table of steps against the two sessions in one thread. That works because lock
// requests here pass a time-out of 0, so a conflict is an immediate status and not a wait.
TEST_F(LockTest, LocksWithinAProcessFollowTheStandard) {
  // The two refusals differ: I/O or a global attribute blocked by a lock gives kErrorRsrcLocked,
  // while a lock request that cannot be met in its time gives kErrorTimeout.
  const ViStatus ok = kSuccess, locked = kErrorRsrcLocked, tmo = kErrorTimeout;
  // The status of viUnlock tells what the session still holds. In the nesting case a_ has two
  // exclusive and two shared locks; its unlocks report nested exclusive (one exclusive left),
  // nested shared (two shared left), nested shared (one left), then plain success, and a fifth is
  // refused.
  const Case cases[] = {
      {"an exclusive lock keeps the other out of I/O and global attributes, not local ones",
       {{'a', Op::kLockExclusive, ok}, {'b', Op::kWrite, locked}, {'b', Op::kSetBaud, locked},
        {'b', Op::kSetTimeout, ok}, {'b', Op::kState, kLockExclusive}, {'a', Op::kWrite, ok},
        {'a', Op::kSetBaud, ok}, {'b', Op::kLockExclusive, tmo}, {'b', Op::kLockSharedNewKey, tmo},
        {'a', Op::kUnlock, ok}, {'b', Op::kWrite, ok}, {'b', Op::kState, kNoLock}}},
      {"a shared lock lets in the sessions with its key",
       {{'a', Op::kLockSharedNewKey, ok}, {'b', Op::kWrite, locked}, {'b', Op::kState, kLockShared},
        {'b', Op::kLockSharedLastKey, ok}, {'b', Op::kWrite, ok}, {'a', Op::kWrite, ok},
        {'b', Op::kLockExclusive, tmo}, {'a', Op::kUnlock, ok}, {'b', Op::kLockExclusive, ok},
        {'a', Op::kWrite, locked}, {'b', Op::kUnlock, kSuccessNestedShared}, {'a', Op::kWrite, locked},
        {'b', Op::kUnlock, ok}, {'a', Op::kWrite, ok}}},
      {"a requested key is honoured and another key waits",
       {{'a', Op::kLockSharedAlpha, ok}, {'b', Op::kLockSharedBeta, tmo}, {'b', Op::kLockSharedAlpha, ok},
        {'a', Op::kLockSharedBeta, kErrorInvAccessKey}, {'a', Op::kUnlock, ok}, {'b', Op::kUnlock, ok}}},
      {"nested locks are counted per type, the exclusive ones released first",
       {{'a', Op::kLockExclusive, ok}, {'a', Op::kLockExclusive, kSuccessNestedExclusive},
        {'a', Op::kLockSharedNewKey, ok}, {'a', Op::kLockSharedLastKey, kSuccessNestedShared},
        {'a', Op::kUnlock, kSuccessNestedExclusive}, {'a', Op::kUnlock, kSuccessNestedShared},
        {'b', Op::kWrite, locked}, {'b', Op::kState, kLockShared}, {'a', Op::kUnlock, kSuccessNestedShared},
        {'a', Op::kUnlock, ok}, {'a', Op::kUnlock, kErrorSesnNotLocked}, {'b', Op::kWrite, ok}}},
      {"unlocking without a lock is refused, also while another holds one",
       {{'b', Op::kUnlock, kErrorSesnNotLocked}, {'a', Op::kLockExclusive, ok},
        {'b', Op::kUnlock, kErrorSesnNotLocked}, {'a', Op::kUnlock, ok}}},
      {"closing a session lets its locks go",
       {{'a', Op::kLockExclusive, ok}, {'a', Op::kLockExclusive, kSuccessNestedExclusive},
        {'a', Op::kCloseAndReopen, ok}, {'b', Op::kWrite, ok}, {'b', Op::kState, kNoLock},
        {'b', Op::kLockExclusive, ok}, {'b', Op::kCloseAndReopen, ok}, {'a', Op::kLockExclusive, ok},
        {'a', Op::kUnlock, ok}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      SCOPED_TRACE("step " + std::to_string(i + 1));
      // A reference, so that kCloseAndReopen stores the new handle in a_ or b_ for the steps that
      // follow.
      ViSession& vi = step.who == 'a' ? a_ : b_;
      // Copied before the step runs, since LockShared overwrites lastKey_ when a lock is granted.
      const std::string key = lastKey_;
      switch (step.op) {
        case Op::kLockExclusive: EXPECT_EQ(viLock(vi, kLockExclusive, 0, nullptr, nullptr), step.expected); break;
        case Op::kLockSharedNewKey:
          EXPECT_EQ(LockShared(vi, nullptr), step.expected);
          // After a refusal lastKey_ still equals key, so the keys can be told apart only when a
          // lock was granted.
          if (step.expected == kSuccess) {
            EXPECT_NE(lastKey_, key) << "a new lock gets a new key";
          }
          break;
        case Op::kLockSharedLastKey:
          EXPECT_EQ(LockShared(vi, key.c_str()), step.expected);
          // Holds for a granted and for a refused request: the first returns the key asked for,
          // the second leaves lastKey_ alone.
          EXPECT_EQ(lastKey_, key);
          break;
        case Op::kLockSharedAlpha:
        case Op::kLockSharedBeta: {
          const char* requested = step.op == Op::kLockSharedAlpha ? "alpha" : "beta";
          EXPECT_EQ(LockShared(vi, requested), step.expected);
          // A refused "beta" leaves the "alpha" of the earlier grant in lastKey_.
          if (step.expected == kSuccess) {
            EXPECT_EQ(lastKey_, requested);
          }
          break;
        }
        case Op::kUnlock: EXPECT_EQ(viUnlock(vi), step.expected); break;
        case Op::kWrite: EXPECT_EQ(WriteText(vi, "*CLS\n"), step.expected); break;
        // The baud rate counts as a global attribute, which another session's lock protects; the
        // time-out in the next case is local to its session and stays settable.
        case Op::kSetBaud: EXPECT_EQ(viSetAttribute(vi, kAttrAsrlBaud, 19200), step.expected); break;
        case Op::kSetTimeout: EXPECT_EQ(viSetAttribute(vi, kAttrTmoValue, 1500), step.expected); break;
        case Op::kState: EXPECT_EQ(LockState(vi), static_cast<uint32_t>(step.expected)); break;
        case Op::kCloseAndReopen:
          ASSERT_EQ(viClose(vi), kSuccess);
          ASSERT_EQ(viOpen(rm_, kResource, 0, 0, &vi), kSuccess);
          break;
      }
    }
    // Each case ends with nothing locked.
    EXPECT_EQ(LockState(a_), kNoLock);
  }
}

// Each bad argument has its own status, and none of the refused calls may leave a lock behind: a_
// can still take one afterwards.
TEST_F(LockTest, WrongLockTypesKeysAndSessionsAreRefused) {
  EXPECT_EQ(viLock(a_, 3, 0, nullptr, nullptr), kErrorInvLockType);
  EXPECT_EQ(viLock(a_, 0, 0, nullptr, nullptr), kErrorInvLockType);
  // With its terminator this key needs 257 bytes, one more than the 256-byte key buffer that
  // LockShared passes.
  const std::string longKey(256, 'k');
  EXPECT_EQ(LockShared(a_, longKey.c_str()), kErrorInvAccessKey);
  // The resource manager is a live session that has no locks, so the answer differs from that for
  // a handle that names no session at all.
  EXPECT_EQ(viLock(rm_, kLockExclusive, 0, nullptr, nullptr), kErrorNsupOper);
  EXPECT_EQ(viLock(0xDEAD, kLockExclusive, 0, nullptr, nullptr), kErrorInvObject);
  EXPECT_EQ(viUnlock(0xDEAD), kErrorInvObject);
  // A session on another resource is not held up.
  ASSERT_EQ(viLock(a_, kLockExclusive, 0, nullptr, nullptr), kSuccess);
  ViSession gpib = 0;
  ASSERT_EQ(viOpen(rm_, "GPIB0::5::INSTR", 0, 0, &gpib), kSuccess);
  EXPECT_EQ(WriteText(gpib, "*CLS\n"), kSuccess);
  EXPECT_EQ(viLock(gpib, kLockExclusive, 0, nullptr, nullptr), kSuccess);
  EXPECT_EQ(LockState(gpib), kLockExclusive);
}

TEST_F(LockTest, AWaiterGetsTheLockWhenTheHolderLetsGo) {
  ASSERT_EQ(viLock(a_, kLockExclusive, 0, nullptr, nullptr), kSuccess);
  // Plain and not atomic: a thread writes it and the test reads it only after join. The second
  // thread reuses it once the first has been joined.
  ViStatus waited = 0;
  // Far beyond the test's own length: the waiter is woken by the release, not by its time-out.
  std::thread waiter([&] { waited = viLock(b_, kLockExclusive, 60000, nullptr, nullptr); });
  ASSERT_EQ(WriteText(a_, "*CLS\n"), kSuccess);
  // If the waiter has not called viLock yet, it finds the resource free and gets the lock at once,
  // so the result does not depend on which thread is faster.
  ASSERT_EQ(viUnlock(a_), kSuccess);
  waiter.join();
  EXPECT_EQ(waited, kSuccess);
  EXPECT_EQ(WriteText(a_, "*CLS\n"), kErrorRsrcLocked);
  // Closing a waiting session ends its wait at once (its lock is still held by b_).
  std::thread closed([&] { waited = viLock(a_, kLockExclusive, 20000, nullptr, nullptr); });
  ASSERT_EQ(viClose(a_), kSuccess);
  closed.join();
  EXPECT_TRUE(waited == kErrorAbort || waited == kErrorInvObject) << waited;  // closed before it began
  ASSERT_EQ(viUnlock(b_), kSuccess);
  ViSession third = 0;
  // Opened after b_ lets go: its write would be refused if the ended wait had still left a lock
  // for a_.
  ASSERT_EQ(viOpen(rm_, kResource, 0, 0, &third), kSuccess);
  EXPECT_EQ(WriteText(third, "*CLS\n"), kSuccess);
  // Cleared only after the join, because the lambda reads a_ by reference.
  a_ = 0;
}

TEST_F(LockTest, OpenTakesTheLockItsAccessModeAsksFor) {
  ViSession vi = 0;
  EXPECT_EQ(viOpen(rm_, kResource, kLockExclusive | kLockShared, 0, &vi), kErrorInvAccMode);
  ASSERT_EQ(viOpen(rm_, kResource, kLockExclusive, 0, &vi), kSuccess);
  EXPECT_EQ(WriteText(a_, "*CLS\n"), kErrorRsrcLocked);
  EXPECT_EQ(LockState(a_), kLockExclusive);
  // Starts non-zero so that the check below proves a failed viOpen sets the handle to 0.
  ViSession refused = 77;
  // A lock wanted by viOpen and not available is kErrorRsrcLocked, where viLock would report
  // kErrorTimeout.
  EXPECT_EQ(viOpen(rm_, kOtherSpelling, kSharedLock, 0, &refused), kErrorRsrcLocked);
  EXPECT_EQ(refused, 0u);
  ASSERT_EQ(viUnlock(vi), kSuccess);
  ASSERT_EQ(viOpen(rm_, kOtherSpelling, kSharedLock | kLoadConfig, 0, &refused), kSuccess);
  // a_ never asked for the shared key, so it sees the shared lock and is kept out, while the
  // session that opened with it may write.
  EXPECT_EQ(LockState(a_), kLockShared);
  EXPECT_EQ(WriteText(a_, "*CLS\n"), kErrorRsrcLocked);
  EXPECT_EQ(WriteText(refused, "*CLS\n"), kSuccess);
}

TEST_F(LockTest, ALockFileThatCannotBeMadeIsASystemError) {
  // A file where the lock directory's parent should be: mkdir fails, also for root.
  const std::string notADirectory = dir_.File("plain-file");
  // The temporary stream is destroyed at the end of this statement, so the file exists before
  // viLock runs.
  std::ofstream(notADirectory) << "x";
  // a_ and b_ are open already, so the test relies on the lock directory being looked up when a
  // lock is taken and not when a session opens.
  ScopedEnv runtime("XDG_RUNTIME_DIR", notADirectory);
  EXPECT_EQ(viLock(a_, kLockExclusive, 0, nullptr, nullptr), kErrorSystemError);
  EXPECT_EQ(WriteText(b_, "*CLS\n"), kSuccess) << "a refused lock holds nothing";
  EXPECT_EQ(viUnlock(a_), kErrorSesnNotLocked);
}

// Path of the running test binary, or an empty string if the link cannot be read. readlink adds no
// terminator, so the string is built from the returned length.
std::string OwnProgram() {
  char path[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

// Run by LocksAcrossProcesses in a child process of its own (disabled otherwise): takes the
// lock the environment names, says so, holds it until SIGTERM, then lets it go.
TEST(DISABLED_LockHolder, HoldsTheLockUntilTerminated) {
  sigset_t terminate;
  sigemptyset(&terminate);
  sigaddset(&terminate, SIGTERM);
  // Blocked before the lock is announced: a SIGTERM sent as soon as the parent reads the line then
  // stays pending for sigtimedwait and does not kill the process with the lock held.
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &terminate, nullptr), 0);
  ViSession rm = 0, vi = 0;
  ASSERT_EQ(viOpenDefaultRM(&rm), kSuccess);
  ASSERT_EQ(viOpen(rm, std::getenv("ZU_LOCK_RESOURCE"), 0, 0, &vi), kSuccess);
  const ViAccessMode type = std::string(std::getenv("ZU_LOCK_TYPE")) == "shared" ? kLockShared : kLockExclusive;
  char key[256] = "";
  ASSERT_EQ(viLock(vi, type, 0, nullptr, key), kSuccess);
  std::printf("locked\n");
  // Stdout to a pipe is buffered in full, so without the flush the parent would not see the line
  // while this process waits.
  std::fflush(stdout);
  // Bounds the life of a holder nobody stops. When the time runs out sigtimedwait returns -1,
  // which fails the expectation.
  const timespec bound{60, 0};
  EXPECT_EQ(sigtimedwait(&terminate, nullptr, &bound), SIGTERM);
  EXPECT_EQ(viUnlock(vi), kSuccess);
  viClose(rm);
}

// For each lock type, a child takes the lock, the parent's sessions meet it from outside, and a
// waiting b_ takes over when the child ends.
TEST_F(LockTest, LocksAcrossProcesses) {
  for (const char* type : {"exclusive", "shared"}) {
    SCOPED_TRACE(type);
    zu::testing::ServingOptions serving;
    serving.stopSignal = SIGTERM;
    serving.endWithTheTest = true;
    // Starts this same binary again with a filter that selects only the disabled holder test.
    zu::testing::ChildProcess holder(OwnProgram(),
                                     {"--gtest_also_run_disabled_tests", "--gtest_filter=DISABLED_LockHolder.*"},
                                     {{"ZU_LOCK_RESOURCE", kOtherSpelling}, {"ZU_LOCK_TYPE", type}}, {}, serving);
    // Waits for the child's announcement; checks made earlier would race with its viLock.
    ASSERT_EQ(holder.ReadLineWhere(1, [](const std::string& line) { return line == "locked"; }), "locked")
        << holder.Unread(2);
    EXPECT_EQ(WriteText(a_, "*CLS\n"), kErrorRsrcLocked);
    EXPECT_EQ(viSetAttribute(a_, kAttrAsrlBaud, 19200), kErrorRsrcLocked);
    EXPECT_EQ(LockState(a_), std::string(type) == "shared" ? kLockShared : kLockExclusive);
    EXPECT_EQ(viLock(a_, kLockExclusive, 0, nullptr, nullptr), kErrorTimeout);
    // A null key asks for a new shared lock, which does not match the child's key, so even a
    // shared holder makes this wait run out.
    EXPECT_EQ(LockShared(a_, nullptr, 50), kErrorTimeout);
    // Another resource is not held up.
    ViSession gpib = 0;
    ASSERT_EQ(viOpen(rm_, "GPIB0::5::INSTR", 0, 0, &gpib), kSuccess);
    EXPECT_EQ(viLock(gpib, kLockExclusive, 0, nullptr, nullptr), kSuccess);
    // Also gives back the GPIB lock, which the second round takes again without waiting.
    viClose(gpib);

    ViStatus waited = 0;
    std::thread waiter([&] { waited = viLock(b_, kLockExclusive, 60000, nullptr, nullptr); });
    // An exit status of 0 means the child's own expectations held as well, its unlock among them.
    EXPECT_EQ(holder.Stop(SIGTERM), 0) << holder.Unread(1) << holder.Unread(2);
    waiter.join();
    EXPECT_EQ(waited, kSuccess);
    EXPECT_EQ(WriteText(b_, "*CLS\n"), kSuccess);
    EXPECT_EQ(WriteText(a_, "*CLS\n"), kErrorRsrcLocked);
    // The next round's child asks for the lock with a time-out of 0, so it must be free by then.
    ASSERT_EQ(viUnlock(b_), kSuccess);
    EXPECT_EQ(WriteText(a_, "*CLS\n"), kSuccess);
  }
}

}  // namespace
}  // namespace testing
}  // namespace simvisa
