/*
 * Checks the order in which threads enter ReaderWriterLock, its recursion and try paths,
 * ScopedConfigLock's release rules, AutoResetEvent's flag behaviour, and mutual exclusion under
 * load. The ordering tests do not sleep: a RecordingObserver turns the lock's two about-to-block
 * callbacks into Latch counts, and the test thread waits on those before it takes its next step.
 * Other latches hold a writer inside the lock until the test lets it go. The stress test runs
 * without an observer and relies on counters and a pair of plain fields instead.
 */
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "driver/AutoResetEvent.h"
#include "driver/ReaderWriterLock.h"
#include "driver/ScopedConfigLock.h"

namespace zu::driver {
namespace {

// Counts events and lets a test wait until a number of them happened.
class Latch {
 public:
  void CountUp() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++count_;
    changed_.notify_all();
  }
  void WaitFor(int count) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The count never goes down, so a wait that begins after the event returns at once; >= also
    // covers events beyond the number asked for.
    changed_.wait(lock, [&] { return count_ >= count; });
  }
  int count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return count_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int count_ = 0;
};

// Both callbacks run on the thread that is about to block and only raise a latch, so they do not
// touch the lock. The tests declare the observer after the lock, so it dies first, which is why
// they uninstall it at the end.
class RecordingObserver : public ReaderWriterLock::Observer {
 public:
  void WriterWaitsForReaders() override { writerWaits.CountUp(); }
  void ReaderBacksOff() override { readerBacksOff.CountUp(); }
  Latch writerWaits;
  Latch readerBacksOff;
};

// The order in which threads got the lock, as names.
class Journal {
 public:
  void Add(const std::string& entry) {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.push_back(entry);
  }
  std::vector<std::string> entries() {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> entries_;
};

TEST(ReaderWriterLockTest, WriterWaitsUntilBothReadersHaveLeft) {
  ReaderWriterLock lock;
  RecordingObserver observer;
  lock.SetObserverForTesting(&observer);

  lock.AcquireShared();
  lock.AcquireShared();  // the second reader (shared access is not tied to a thread)
  EXPECT_EQ(lock.readers(), 2);

  Latch writerIn;
  Latch writerMayLeave;
  std::thread writer([&] {
    lock.AcquireExclusive();
    writerIn.CountUp();
    writerMayLeave.WaitFor(1);
    lock.ReleaseExclusive();
  });

  // The callback comes after writers_ was raised, so from here on a new shared request must fail.
  observer.writerWaits.WaitFor(1);
  EXPECT_EQ(writerIn.count(), 0);
  // The failed try raises readers_ from 2 to 3 and takes it back to 2; it does not reach 0, so the
  // writer is not woken by it.
  EXPECT_FALSE(lock.TryAcquireShared()) << "an announced writer keeps new readers out";

  lock.ReleaseShared();
  // One reader is still inside, so the writer cannot have got in (readers() is 1 until the
  // next release, and the writer only leaves its wait when it reads 0).
  EXPECT_EQ(lock.readers(), 1);
  EXPECT_EQ(writerIn.count(), 0);

  lock.ReleaseShared();
  writerIn.WaitFor(1);
  EXPECT_EQ(lock.readers(), 0);
  EXPECT_FALSE(lock.TryAcquireShared());
  EXPECT_FALSE(lock.TryAcquireExclusive()) << "the writer's mutex is held by another thread";
  writerMayLeave.CountUp();
  writer.join();

  EXPECT_EQ(lock.writers(), 0);
  EXPECT_TRUE(lock.TryAcquireShared());
  lock.ReleaseShared();
  lock.SetObserverForTesting(nullptr);
}

TEST(ReaderWriterLockTest, ReaderArrivingWhileTheWriterWaitsComesAfterTheWriter) {
  ReaderWriterLock lock;
  RecordingObserver observer;
  lock.SetObserverForTesting(&observer);
  Journal journal;

  lock.AcquireShared();  // the first reader, held by the test

  Latch writerIn;
  Latch writerMayLeave;
  std::thread writer([&] {
    lock.AcquireExclusive();
    journal.Add("writer");
    writerIn.CountUp();
    writerMayLeave.WaitFor(1);
    lock.ReleaseExclusive();
  });
  observer.writerWaits.WaitFor(1);

  Latch lateReaderIn;
  std::thread lateReader([&] {
    lock.AcquireShared();
    journal.Add("late reader");
    lateReaderIn.CountUp();
    lock.ReleaseShared();
  });
  // ReaderBacksOff is reported after the failed try has undone its increment, so readers_ is back
  // to 1 and only the test's own hold keeps the writer out.
  observer.readerBacksOff.WaitFor(1);
  // The late reader now waits for the writer's mutex, which the writer holds throughout.
  EXPECT_EQ(lateReaderIn.count(), 0);

  lock.ReleaseShared();
  writerIn.WaitFor(1);
  EXPECT_EQ(lateReaderIn.count(), 0) << "the writer holds the lock; the reader must wait";

  writerMayLeave.CountUp();
  lateReaderIn.WaitFor(1);
  writer.join();
  lateReader.join();

  EXPECT_EQ(journal.entries(), (std::vector<std::string>{"writer", "late reader"}));
  EXPECT_EQ(lock.readers(), 0);
  EXPECT_EQ(lock.writers(), 0);
  lock.SetObserverForTesting(nullptr);
}

TEST(ReaderWriterLockTest, ExclusiveAccessIsRecursiveAndTryOperationsNeverBlock) {
  ReaderWriterLock lock;
  lock.AcquireExclusive();
  // Each acquisition by the holder raises writers_, the try included: 1, 2, then 3.
  EXPECT_TRUE(lock.TryAcquireExclusive());
  lock.AcquireExclusive();
  EXPECT_EQ(lock.writers(), 3);
  lock.ReleaseExclusive();
  lock.ReleaseExclusive();

  bool readerGotIn = true;
  std::thread other([&] { readerGotIn = lock.TryAcquireShared(); });
  other.join();
  EXPECT_FALSE(readerGotIn) << "one level of exclusive access is still held";
  EXPECT_EQ(lock.readers(), 0) << "a failed try leaves no trace";

  lock.ReleaseExclusive();
  EXPECT_EQ(lock.writers(), 0);

  lock.AcquireShared();
  bool writerGotIn = true;
  // A separate thread asks, since a thread must not want exclusive access while it holds shared
  // access. The mutex is free, so the try raises writers_ to 1, sees readers_ at 1 and undoes both
  // steps.
  std::thread tryWriter([&] { writerGotIn = lock.TryAcquireExclusive(); });
  tryWriter.join();
  EXPECT_FALSE(writerGotIn);
  EXPECT_EQ(lock.writers(), 0);
  lock.ReleaseShared();

  std::thread laterWriter([&] {
    writerGotIn = lock.TryAcquireExclusive();
    if (writerGotIn) lock.ReleaseExclusive();
  });
  laterWriter.join();
  EXPECT_TRUE(writerGotIn);
}

TEST(ScopedConfigLockTest, ReleasesTheModeItTookOnceOnly) {
  ReaderWriterLock lock;
  {
    ScopedConfigLock shared(lock, false);
    EXPECT_FALSE(shared.exclusive());
    EXPECT_EQ(lock.readers(), 1);
    ScopedConfigLock moved(std::move(shared));
    EXPECT_FALSE(shared.held());
    EXPECT_TRUE(moved.held());
    EXPECT_EQ(lock.readers(), 1);
    moved.Release();
    EXPECT_EQ(lock.readers(), 0);
    // A second release must do nothing; a repeated ReleaseShared would take readers_ to -1.
    moved.Release();
    EXPECT_EQ(lock.readers(), 0);
  }
  EXPECT_EQ(lock.readers(), 0);
  {
    ScopedConfigLock exclusive(lock, true);
    EXPECT_TRUE(exclusive.exclusive());
    EXPECT_EQ(lock.writers(), 1);
    {
      ScopedConfigLock again(lock, true);
      EXPECT_EQ(lock.writers(), 2);
    }
    EXPECT_EQ(lock.writers(), 1);
  }
  EXPECT_EQ(lock.writers(), 0);
  EXPECT_TRUE(lock.TryAcquireShared());
  lock.ReleaseShared();
}

TEST(AutoResetEventTest, EachSignalReleasesOneWaitAndIsKeptUntilThen) {
  AutoResetEvent event;
  event.Signal();
  event.Signal();  // a signal is a flag, not a count
  event.Wait();    // consumes the kept signal without blocking

  Latch woke;
  std::thread waiter([&] {
    event.Wait();
    woke.CountUp();
    event.Wait();
    woke.CountUp();
  });
  event.Signal();
  // The second signal has to wait until the first was consumed: two signals in a row would merge
  // into one flag, and the waiter's second Wait could block for good.
  woke.WaitFor(1);
  event.Signal();
  woke.WaitFor(2);
  waiter.join();
}

// Many threads mixing shared and exclusive access. The plain fields are deliberately not
// atomic: ThreadSanitizer reports a race if the lock fails to order the accesses, and the
// invariants catch a writer that gets in beside anyone else.
TEST(ReaderWriterLockStressTest, NoReaderEverSeesAWriterAndNoWriterSeesAnyone) {
  ReaderWriterLock lock;
  std::atomic<int> readersInside{0};
  std::atomic<int> writersInside{0};
  std::atomic<int> violations{0};
  long value = 0;     // written under exclusive access only
  long checksum = 0;  // always -value, written with it
  constexpr int kThreads = 8;
  constexpr int kRounds = 20000;

  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Seeds 1 to 8 give each thread its own repeatable sequence; this engine treats seed 0 as 1,
      // so using t alone would give threads 0 and 1 the same one.
      std::minstd_rand random(static_cast<unsigned>(t) + 1u);
      for (int i = 0; i < kRounds; ++i) {
        // Of the eight values, 0 takes exclusive access, 1 tries for it, 2 tries for shared access
        // and 3 to 7 take shared access, so readers dominate.
        const unsigned pick = random() % 8;
        if (pick == 0) {
          ScopedConfigLock guard(lock, true);
          if (writersInside.fetch_add(1) != 0 || readersInside.load() != 0) ++violations;
          if (i % 2 == 0) {
            ScopedConfigLock nested(lock, true);  // recursion under load
            ++value;
            checksum = -value;
          } else {
            ++value;
            checksum = -value;
          }
          // Lowered while the guard is still held; after its release the next holder could see the
          // old count and report a violation.
          writersInside.fetch_sub(1);
        } else if (pick == 1) {
          if (lock.TryAcquireExclusive()) {
            if (writersInside.fetch_add(1) != 0 || readersInside.load() != 0) ++violations;
            ++value;
            checksum = -value;
            writersInside.fetch_sub(1);
            lock.ReleaseExclusive();
          }
        } else if (pick == 2) {
          if (lock.TryAcquireShared()) {
            readersInside.fetch_add(1);
            if (writersInside.load() != 0 || value + checksum != 0) ++violations;
            readersInside.fetch_sub(1);
            lock.ReleaseShared();
          }
        } else {
          ScopedConfigLock guard(lock, false);
          readersInside.fetch_add(1);
          if (writersInside.load() != 0 || value + checksum != 0) ++violations;
          readersInside.fetch_sub(1);
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();

  EXPECT_EQ(violations.load(), 0);
  EXPECT_EQ(lock.readers(), 0);
  EXPECT_EQ(lock.writers(), 0);
  // At least one exclusive section must have run, or the checks above would prove little. The
  // plain read is ordered by the joins.
  EXPECT_GT(value, 0);
  EXPECT_EQ(value + checksum, 0);
}

}  // namespace
}  // namespace zu::driver
