/*
 * Keeps a held flag and an owner beside a pthread mutex. Lock and unlock errors end the process,
 * since these noexcept functions return nothing that could report them.
 */
#include "expert/objmodel/CZUMutex.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

[[noreturn]] void InternalError(const char* what, int error) {
  std::fprintf(stderr, "zuVISAsys: CZUMutex: %s (%s)\n", what, std::strerror(error));
  std::abort();
}

// Constant-initialised: usable from any static initialiser of the library.
CZUMutex processMutex;

}  // namespace

CZUMutex::~CZUMutex() { ::pthread_mutex_destroy(&mutex_); }

void CZUMutex::Lock() noexcept {
  const int rc = ::pthread_mutex_lock(&mutex_);
  if (rc != 0) InternalError("lock failed", rc);
  if (held_) InternalError("locked while held", EDEADLK);
  owner_ = ::pthread_self();
  held_ = true;
}

void CZUMutex::Unlock() noexcept {
  // The record is cleared before unlocking, because afterwards another thread may already hold the
  // mutex and have written its own.
  held_ = false;
  owner_ = 0;
  const int rc = ::pthread_mutex_unlock(&mutex_);
  if (rc != 0) InternalError("unlock failed", rc);
}

CZUMutex& CZUMutex::ProcessMutex() noexcept { return processMutex; }
