/*
 * Grants, counts and releases session locks on named resources, under one mutex. Lock waits until
 * GrantableLocked agrees, takes the lock file if this is the first holder of a resource shared
 * with other processes, and only then records the holder. Unlock and ReleaseAll both end in
 * HoldersLeftLocked, which adjusts or drops the file, wakes the waiters and removes an unused
 * entry. The mutex is released during a wait and while the file is taken, so state read before
 * either must be looked up again afterwards. CheckAccess and State consult the holders here first
 * and other processes only when there are none.
 */
#include "simvisa/SessionLocks.h"

#include <unistd.h>

#include <chrono>

#include "simvisa/LockStatus.h"
#include "simvisa/VisaConstants.h"

namespace simvisa {

namespace {

using Clock = std::chrono::steady_clock;

// VI_TMO_INFINITE: a year stands for "no limit", which keeps the clock arithmetic finite.
Clock::time_point DeadlineOf(uint32_t timeoutMs) {
  if (timeoutMs == kTimeoutInfinite) return Clock::now() + std::chrono::hours(24 * 365);
  return Clock::now() + std::chrono::milliseconds(timeoutMs);
}

}  // namespace

// The map holds pointers, so a Resource keeps its address while other entries come and go; Lock
// depends on that across its waits.
SessionLocks::Resource& SessionLocks::EntryLocked(const std::string& resource) {
  std::unique_ptr<Resource>& entry = resources_[resource];
  if (!entry) entry = std::make_unique<Resource>();
  return *entry;
}

void SessionLocks::ForgetIfUnusedLocked(const std::string& resource) {
  auto it = resources_.find(resource);
  if (it == resources_.end()) return;
  const Resource& r = *it->second;
  // A waiter or a thread taking the file still uses its reference to the entry, so having no
  // holders is not enough to erase it.
  if (r.holders.empty() && r.waiters == 0 && !r.acquiring) resources_.erase(it);
}

void SessionLocks::HoldersLeftLocked(const std::string& resource, Resource& r) {
  if (r.holders.empty()) {
    r.file.reset();  // lets other processes in
  } else if (r.file) {
    // The remaining locks may be weaker than before: when an exclusive level goes and a shared one
    // stays, the file drops to shared.
    r.file->SetKind(LocalStateLocked(r));
  }
  r.changed.notify_all();
  ForgetIfUnusedLocked(resource);  // r may be gone now
}

// The session's own locks never stand in its way, which is what allows nesting and mixing.
// Example: while A holds a shared lock with key "k", B gets a shared lock with "k", but waits with
// "m" or for an exclusive one.
bool SessionLocks::GrantableLocked(const Resource& r, ViSession session, bool exclusive, const std::string& key) {
  if (r.acquiring) return false;
  for (const auto& holder : r.holders) {
    if (holder.first == session) continue;
    const Held& h = holder.second;
    if (h.exclusive > 0) return false;
    if (h.shared > 0 && (exclusive || h.key != key)) return false;
  }
  return true;
}

// The strongest lock of any holder wins, so a session with both kinds makes the resource
// exclusive.
uint16_t SessionLocks::LocalStateLocked(const Resource& r) {
  bool shared = false;
  for (const auto& holder : r.holders) {
    if (holder.second.exclusive > 0) return kLockExclusive;
    shared = shared || holder.second.shared > 0;
  }
  return shared ? kLockShared : kNoLock;
}

std::string SessionLocks::NewKey() {
  // Unique across the processes of the machine: the process and a count.
  return "simvisa-" + std::to_string(::getpid()) + "-" + std::to_string(++keysMade_);
}

ViStatus SessionLocks::WaitGrantableLocked(std::unique_lock<std::mutex>& lock, Resource& r,
                                           const LockRequest& request, const std::string& key) {
  const Clock::time_point deadline = DeadlineOf(request.timeoutMs);
  while (!GrantableLocked(r, request.session, request.exclusive, key)) {
    // Looked at before each wait, so a session closed in the meantime does not go back to sleep.
    if (r.closed.count(request.session)) return kErrorAbort;
    // A timeout alone does not fail the request: the lock may have come free just at the deadline,
    // so it is tested once more. With a timeout of 0 the deadline has already come, and a held
    // lock fails right away.
    if (r.changed.wait_until(lock, deadline) == std::cv_status::timeout &&
        !GrantableLocked(r, request.session, request.exclusive, key)) {
      return kErrorTimeout;
    }
  }
  return kSuccess;
}

ViStatus SessionLocks::TakeFileLocked(std::unique_lock<std::mutex>& lock, Resource& r, const LockRequest& request) {
  // Later holders share the file that the first one took.
  if (!request.acrossProcesses || !r.holders.empty()) return kSuccess;
  // No grant is made meanwhile (acquiring), so the request stays grantable.
  r.acquiring = true;
  // Acquire may wait for another process, and holding the mutex would stall the locks of all
  // resources. The caller's count in waiters keeps r alive meanwhile.
  lock.unlock();
  auto file = std::make_unique<ResourceLockFile>();
  const ViStatus status =
      file->Acquire(request.resource, request.exclusive ? kLockExclusive : kLockShared, DeadlineOf(request.timeoutMs));
  lock.lock();
  r.acquiring = false;
  // Threads woken here cannot test again until the mutex is free, and by then Lock has recorded
  // the new holder or given up.
  r.changed.notify_all();
  if (status == kSuccess) r.file = std::move(file);
  return status;
}

ViStatus SessionLocks::Lock(const LockRequest& request, std::string* accessKey, bool* first) {
  accessKey->clear();
  *first = false;
  if (request.requestedKey.size() > kMaxAccessKeyLength) return kErrorInvAccessKey;
  std::unique_lock<std::mutex> lock(mutex_);
  Resource& r = EntryLocked(request.resource);
  std::string key;
  auto mine = r.holders.find(request.session);
  if (!request.exclusive) {
    const bool holdsShared = mine != r.holders.end() && mine->second.shared > 0;
    // A session has one key for all its shared levels, so a nested request may leave the key empty
    // or repeat it, but not bring another.
    if (holdsShared && !request.requestedKey.empty() && request.requestedKey != mine->second.key) {
      return kErrorInvAccessKey;
    }
    // The key is settled before the wait because GrantableLocked compares it with those of the
    // other holders.
    key = holdsShared ? mine->second.key : request.requestedKey.empty() ? NewKey() : request.requestedKey;
  }
  // Counted from here until the outcome is known: this keeps the entry from being erased and tells
  // Close that there is someone to wake.
  ++r.waiters;
  ViStatus status = WaitGrantableLocked(lock, r, request, key);
  if (status == kSuccess) status = TakeFileLocked(lock, r, request);
  // WaitGrantableLocked does not look at closed when the request can be granted, so this also
  // catches a close in that case.
  if (status == kSuccess && r.closed.count(request.session)) status = kErrorAbort;  // while the file was taken
  if (--r.waiters == 0) r.closed.clear();  // a closed session never comes back
  if (status != kSuccess) {
    ForgetIfUnusedLocked(request.resource);
    return status;
  }
  // Looked up afresh, since mine may be out of date after the mutex was released.
  Held& held = r.holders[request.session];
  *first = held.exclusive == 0 && held.shared == 0;
  if (request.exclusive) {
    // The count before the increment decides: the first level gives kSuccess, the later ones the
    // nested status.
    status = held.exclusive++ > 0 ? kSuccessNestedExclusive : kSuccess;
  } else {
    status = held.shared++ > 0 ? kSuccessNestedShared : kSuccess;
    held.key = key;
    *accessKey = key;
  }
  // An exclusive level added on top of a shared one changes the kind of the file too.
  if (r.file) r.file->SetKind(LocalStateLocked(r));
  return status;
}

ViStatus SessionLocks::Unlock(ViSession session, const std::string& resource, bool* last) {
  *last = false;
  std::lock_guard<std::mutex> lock(mutex_);
  auto entry = resources_.find(resource);
  if (entry == resources_.end()) return kErrorSesnNotLocked;
  Resource& r = *entry->second;
  auto mine = r.holders.find(session);
  if (mine == r.holders.end()) return kErrorSesnNotLocked;
  Held& held = mine->second;
  // Exclusive levels go first. With one exclusive and two shared levels, the first two calls
  // return kSuccessNestedShared and the third kSuccess. The shared count cannot wrap, because a
  // holder without levels is not kept in the map.
  if (held.exclusive > 0) {
    --held.exclusive;
  } else if (--held.shared == 0) {
    held.key.clear();
  }
  const ViStatus status = held.exclusive > 0 ? kSuccessNestedExclusive : held.shared > 0 ? kSuccessNestedShared : kSuccess;
  if (status == kSuccess) {
    r.holders.erase(mine);
    *last = true;
  }
  // Comes last because it may erase the entry, and r and held with it.
  HoldersLeftLocked(resource, r);
  return status;
}

uint32_t SessionLocks::LevelsHeld(ViSession session, const std::string& resource) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto entry = resources_.find(resource);
  if (entry == resources_.end()) return 0;
  auto mine = entry->second->holders.find(session);
  return mine == entry->second->holders.end() ? 0 : mine->second.exclusive + mine->second.shared;
}

bool SessionLocks::ReleaseAll(ViSession session, const std::string& resource) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto entry = resources_.find(resource);
  if (entry == resources_.end()) return false;
  Resource& r = *entry->second;
  // A session that held nothing changes nothing, so no one is woken.
  if (r.holders.erase(session) == 0) return false;
  HoldersLeftLocked(resource, r);
  return true;
}

void SessionLocks::Close(ViSession session, const std::string& resource) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto entry = resources_.find(resource);
    if (entry != resources_.end() && entry->second->waiters > 0) {
      // Recorded when anyone waits, since waiters does not say which session it is; waiting
      // threads of other sessions find no match and go on waiting.
      entry->second->closed.insert(session);
      entry->second->changed.notify_all();
    }
  }
  // Outside the block above, because ReleaseAll locks the same mutex, which is not recursive.
  ReleaseAll(session, resource);
}

ViStatus SessionLocks::CheckAccess(ViSession session, const std::string& resource, bool acrossProcesses) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto entry = resources_.find(resource);
    if (entry != resources_.end() && !entry->second->holders.empty()) {
      const Resource& r = *entry->second;
      // A holder is never kept out: no other session holds an exclusive lock beside it.
      if (r.holders.count(session)) return kSuccess;
      // A shared lock keeps out sessions without a part in it just as an exclusive one does.
      return kErrorRsrcLocked;
    }
  }
  // Nobody here holds it; another process may (its file's lock is what tells).
  if (acrossProcesses && ResourceLockFile::HeldElsewhere(resource) != kNoLock) return kErrorRsrcLocked;
  return kSuccess;
}

uint16_t SessionLocks::State(const std::string& resource, bool acrossProcesses) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto entry = resources_.find(resource);
    // Holders in this process settle the answer, and the lock file is not consulted.
    if (entry != resources_.end() && !entry->second->holders.empty()) return LocalStateLocked(*entry->second);
  }
  return acrossProcesses ? ResourceLockFile::HeldElsewhere(resource) : kNoLock;
}

}  // namespace simvisa
