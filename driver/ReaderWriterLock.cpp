#include "driver/ReaderWriterLock.h"

namespace zu::driver {

// The counters use sequentially consistent operations: a reader increments readers_ and
// then reads writers_, a writer increments writers_ and then reads readers_, and at least one
// of the two must see the other's increment.

void ReaderWriterLock::AcquireShared() {
  for (;;) {
    if (TryAcquireShared()) return;
    if (observer_ != nullptr) observer_->ReaderBacksOff();
    // The writer holds writerMutex_ from before its announcement until after its release,
    // so taking and dropping it waits for that writer to finish.
    writerMutex_.Lock();
    writerMutex_.Unlock();
  }
}

bool ReaderWriterLock::TryAcquireShared() {
  readers_.fetch_add(1);
  if (writers_.load() <= 0) return true;
  ReleaseShared();
  return false;
}

void ReaderWriterLock::ReleaseShared() {
  // A writer waiting for the last reader is woken by that reader; a signal that nobody
  // waits for is harmless, since the writer re-reads readers_ after every wake-up.
  if (readers_.fetch_sub(1) - 1 == 0 && writers_.load() > 0) noReadersEvent_.Signal();
}

void ReaderWriterLock::AcquireExclusive() {
  writerMutex_.Lock();
  writers_.fetch_add(1);
  if (readers_.load() != 0 && observer_ != nullptr) observer_->WriterWaitsForReaders();
  while (readers_.load() != 0) noReadersEvent_.Wait();
}

bool ReaderWriterLock::TryAcquireExclusive() {
  if (!writerMutex_.TryLock()) return false;
  writers_.fetch_add(1);
  if (readers_.load() <= 0) return true;
  writers_.fetch_sub(1);
  writerMutex_.Unlock();
  return false;
}

void ReaderWriterLock::ReleaseExclusive() {
  writers_.fetch_sub(1);
  writerMutex_.Unlock();
}

}  // namespace zu::driver
