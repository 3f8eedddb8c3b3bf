// AutoResetEvent: a flag that one thread sets and one waiting thread consumes.
//
// Signal() sets the flag and wakes one waiter; Wait() blocks until the flag is set and
// clears it again, so each signal releases at most one wait. A signal given while nobody
// waits is kept for the next Wait(). The condition variable runs on CLOCK_MONOTONIC, so a
// change of the wall clock cannot disturb a waiter.
//
// Thread-safety: safe for concurrent use.
// Failures: construction throws zu::dsc::osdep::PosixError when the system refuses the
// mutex or condition variable; Signal() and Wait() do not fail once constructed.
#pragma once

#include <pthread.h>

#include "foundation/dsc/Noncopyable.h"

namespace zu::driver {

class AutoResetEvent : private zu::dsc::Noncopyable {
 public:
  // Created not signalled.
  AutoResetEvent();
  ~AutoResetEvent();

  void Signal();
  // Blocks until signalled; consumes the signal.
  void Wait();

 private:
  pthread_mutex_t mutex_;
  pthread_cond_t condition_;
  bool signalled_ = false;  // guarded by mutex_
};

}  // namespace zu::driver
