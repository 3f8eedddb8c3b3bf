// RecursiveMutex: the recursive mutex behind the plug-in's own locks.
//
// The owning thread may lock again and must unlock as often. On a realtime kernel
// (osdep::IsRealtimeKernel) the mutex uses priority inheritance, so a low-priority holder is
// boosted while a higher-priority thread waits.
//
// Thread-safety: safe for concurrent use. Unlock() by a thread that does not own the mutex is
// ignored (the mutex stays locked by its owner).
// Failures: construction and Lock() throw osdep::PosixError when the system refuses.
// The object is a handle; the mutex itself lives in a heap block of its own.
#pragma once

#include <memory>

#include "foundation/dsc/Noncopyable.h"

namespace zu::dsc {

class RecursiveMutex : private Noncopyable {
 public:
  // Throws osdep::PosixError when the mutex cannot be initialised, std::bad_alloc when the
  // block cannot be allocated.
  RecursiveMutex();
  // REQUIRES: not locked by any thread.
  ~RecursiveMutex();

  // Blocks until the calling thread owns the mutex. Throws osdep::PosixError on a system
  // failure (the mutex is then not held).
  void Lock();
  // Takes the mutex when that is possible without waiting; false when another thread holds
  // it or the system refuses.
  bool TryLock();
  // Releases one level of ownership; a call from a thread that is not the owner does nothing.
  void Unlock();

  // Whether the mutex was created with priority inheritance (realtime kernels only).
  bool PriorityInheritance() const;

 private:
  struct Block;
  std::unique_ptr<Block> block_;
};

// Holds a RecursiveMutex for the lifetime of the object.
class RecursiveMutexGuard : private Noncopyable {
 public:
  explicit RecursiveMutexGuard(RecursiveMutex& mutex) : mutex_(mutex) { mutex_.Lock(); }
  ~RecursiveMutexGuard() { mutex_.Unlock(); }

 private:
  RecursiveMutex& mutex_;
};

}  // namespace zu::dsc
