// Pollex::CzuCS: a critical section on a zu::dsc::RecursiveMutex.
//
// The same thread may Lock again and must Unlock as often; Unlock by a thread that does not
// hold it is ignored. Thread-safety: safe for concurrent use. Failures: construction and Lock
// throw zu::dsc::osdep::PosixError (or std::bad_alloc) when the system refuses.
#pragma once

#include "expert/objmodel/CzuSyncObject.h"
#include "foundation/dsc/RecursiveMutex.h"

namespace Pollex {

class CzuCS : public CzuSyncObject {
 public:
  CzuCS() = default;
  ~CzuCS() override = default;
  CzuCS(const CzuCS&) = delete;
  CzuCS& operator=(const CzuCS&) = delete;

  void SetOwner(void* owner) override { owner_ = owner; }
  // Always 1: the lock is held when it returns.
  int Lock() override;
  void Unlock() override;

 private:
  void* owner_ = nullptr;
  zu::dsc::RecursiveMutex mutex_;
};

}  // namespace Pollex
