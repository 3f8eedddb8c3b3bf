#include "driver/AutoResetEvent.h"

#include <time.h>

#include "foundation/dsc/osdep/PosixError.h"

namespace zu::driver {

AutoResetEvent::AutoResetEvent() {
  int rc = ::pthread_mutex_init(&mutex_, nullptr);
  if (rc != 0) ZU_THROW_POSIX_ERROR(rc, "pthread_mutex_init");
  pthread_condattr_t attr;
  rc = ::pthread_condattr_init(&attr);
  const char* call = "pthread_condattr_init";
  if (rc == 0) {
    rc = ::pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    call = "pthread_condattr_setclock";
    if (rc == 0) {
      rc = ::pthread_cond_init(&condition_, &attr);
      call = "pthread_cond_init";
    }
    ::pthread_condattr_destroy(&attr);
  }
  if (rc != 0) {
    ::pthread_mutex_destroy(&mutex_);
    ZU_THROW_POSIX_ERROR(rc, call);
  }
}

AutoResetEvent::~AutoResetEvent() {
  ::pthread_cond_destroy(&condition_);
  ::pthread_mutex_destroy(&mutex_);
}

// A default mutex locked and unlocked by the same thread, and a condition variable waited on
// with that mutex held, cannot fail; their results are therefore not examined.
void AutoResetEvent::Signal() {
  ::pthread_mutex_lock(&mutex_);
  signalled_ = true;
  ::pthread_cond_signal(&condition_);
  ::pthread_mutex_unlock(&mutex_);
}

void AutoResetEvent::Wait() {
  ::pthread_mutex_lock(&mutex_);
  while (!signalled_) ::pthread_cond_wait(&condition_, &mutex_);
  signalled_ = false;
  ::pthread_mutex_unlock(&mutex_);
}

}  // namespace zu::driver
