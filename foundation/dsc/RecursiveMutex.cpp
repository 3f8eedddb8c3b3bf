#include "foundation/dsc/RecursiveMutex.h"

#include <pthread.h>

#include <atomic>
#include <cerrno>

#include "foundation/dsc/osdep/PosixError.h"
#include "foundation/dsc/osdep/RealtimeKernel.h"

namespace zu::dsc {

struct RecursiveMutex::Block {
  pthread_mutex_t mutex;
  // The owning thread, 0 when free. Atomic because Unlock() from a non-owner reads it while
  // the owner may be writing it; only the owner ever stores its own id.
  std::atomic<pthread_t> owner{0};
  // Recursion depth; touched only by the owner.
  unsigned count = 0;
  bool inherit = false;
};

RecursiveMutex::RecursiveMutex() : block_(std::make_unique<Block>()) {
  pthread_mutexattr_t attr;
  int rc = ::pthread_mutexattr_init(&attr);
  if (rc != 0) ZU_THROW_POSIX_ERROR(rc, "pthread_mutexattr_init");
  rc = ::pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  const char* call = "pthread_mutexattr_settype";
  if (rc == 0 && osdep::IsRealtimeKernel()) {
    rc = ::pthread_mutexattr_setprotocol(&attr, PTHREAD_PRIO_INHERIT);
    call = "pthread_mutexattr_setprotocol";
    block_->inherit = (rc == 0);
  }
  if (rc == 0) {
    rc = ::pthread_mutex_init(&block_->mutex, &attr);
    call = "pthread_mutex_init";
  }
  ::pthread_mutexattr_destroy(&attr);
  if (rc != 0) ZU_THROW_POSIX_ERROR(rc, call);
}

RecursiveMutex::~RecursiveMutex() {
  if (block_) ::pthread_mutex_destroy(&block_->mutex);
}

void RecursiveMutex::Lock() {
  int rc = ::pthread_mutex_lock(&block_->mutex);
  if (rc != 0) ZU_THROW_POSIX_ERROR(rc, "pthread_mutex_lock");
  block_->owner.store(::pthread_self(), std::memory_order_relaxed);
  ++block_->count;
}

bool RecursiveMutex::TryLock() {
  // Only success means the mutex is held; any error (busy, recursion limit, ...) is a no.
  if (::pthread_mutex_trylock(&block_->mutex) != 0) return false;
  block_->owner.store(::pthread_self(), std::memory_order_relaxed);
  ++block_->count;
  return true;
}

void RecursiveMutex::Unlock() {
  if (!::pthread_equal(block_->owner.load(std::memory_order_relaxed), ::pthread_self())) return;
  if (--block_->count == 0) block_->owner.store(0, std::memory_order_relaxed);
  ::pthread_mutex_unlock(&block_->mutex);
}

bool RecursiveMutex::PriorityInheritance() const { return block_->inherit; }

}  // namespace zu::dsc
