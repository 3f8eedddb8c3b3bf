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

  bool HeldByCaller() const;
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

// A thread that already owns the mutex only counts: the system mutex is taken once per
// ownership, so the nested levels a property bag's calls add inside a held fill cost no
// system call. Only the owner ever finds its own id in `owner`, so the check needs no lock.
bool RecursiveMutex::Block::HeldByCaller() const {
  return ::pthread_equal(owner.load(std::memory_order_relaxed), ::pthread_self()) != 0;
}

void RecursiveMutex::Lock() {
  if (block_->HeldByCaller()) {
    ++block_->count;
    return;
  }
  int rc = ::pthread_mutex_lock(&block_->mutex);
  if (rc != 0) ZU_THROW_POSIX_ERROR(rc, "pthread_mutex_lock");
  block_->owner.store(::pthread_self(), std::memory_order_relaxed);
  block_->count = 1;
}

bool RecursiveMutex::TryLock() {
  if (block_->HeldByCaller()) {
    ++block_->count;
    return true;
  }
  // Only success means the mutex is held; any error (busy, ...) is a no.
  if (::pthread_mutex_trylock(&block_->mutex) != 0) return false;
  block_->owner.store(::pthread_self(), std::memory_order_relaxed);
  block_->count = 1;
  return true;
}

void RecursiveMutex::Unlock() {
  if (!block_->HeldByCaller()) return;
  if (--block_->count != 0) return;
  block_->owner.store(0, std::memory_order_relaxed);
  ::pthread_mutex_unlock(&block_->mutex);
}

bool RecursiveMutex::PriorityInheritance() const { return block_->inherit; }

}  // namespace zu::dsc
