// ReaderWriterLock: many shared holders or one exclusive holder, writers first.
//
// A thread that wants exclusive access announces itself (writers + 1) and then waits until
// the last shared holder has left; from the moment it announced itself, threads that ask
// for shared access back off and wait on the writer's mutex until it has finished. So a
// steady stream of readers cannot starve a writer.
//
// Exclusive access is recursive: the holder may acquire it again and must release it as
// often. A thread must never ask for shared access while it holds exclusive access (it would
// wait for itself), nor for exclusive access while it holds shared access.
//
// Thread-safety: safe for concurrent use; that is its purpose.
// Failures: construction throws zu::dsc::osdep::PosixError (or std::bad_alloc) when the
// system refuses a mutex or condition variable; AcquireExclusive() and AcquireShared() throw
// PosixError only if locking the writer mutex fails (they then hold nothing).
#pragma once

#include <atomic>
#include <cstdint>

#include "driver/AutoResetEvent.h"
#include "foundation/dsc/Noncopyable.h"
#include "foundation/dsc/RecursiveMutex.h"

namespace zu::driver {

class ReaderWriterLock : private zu::dsc::Noncopyable {
 public:
  // Seam for tests: told about the two moments at which a thread is about to block, so that
  // a test can order threads without sleeping. Called on the blocking thread; must not
  // take the lock.
  class Observer {
   public:
    virtual ~Observer() = default;
    // A writer has announced itself and is about to wait for shared holders to leave.
    virtual void WriterWaitsForReaders() {}
    // A reader found a writer announced and is about to wait for it.
    virtual void ReaderBacksOff() {}
  };

  ReaderWriterLock() = default;

  void AcquireShared();
  // Shared access if no writer holds or waits for the lock; never blocks.
  bool TryAcquireShared();
  void ReleaseShared();

  void AcquireExclusive();
  // Exclusive access if that is possible without waiting; never blocks.
  bool TryAcquireExclusive();
  void ReleaseExclusive();

  // Counts, for tests and diagnostics: shared holders (including readers that are backing
  // off) and threads that hold or wait for exclusive access (a recursive holder counts once
  // per acquisition).
  int32_t readers() const { return readers_.load(); }
  int32_t writers() const { return writers_.load(); }

  // REQUIRES: no thread uses the lock while the observer is changed; `observer` outlives its
  // installation (null removes it).
  void SetObserverForTesting(Observer* observer) { observer_ = observer; }

 private:
  AutoResetEvent noReadersEvent_;
  std::atomic<int32_t> readers_{0};
  zu::dsc::RecursiveMutex writerMutex_;
  std::atomic<int32_t> writers_{0};
  Observer* observer_ = nullptr;
};

}  // namespace zu::driver
