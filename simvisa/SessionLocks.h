// The locks of viLock and viUnlock: which sessions hold which lock on which resource, the
// waits for a lock, and the checks that keep other sessions off a locked resource.
//
// A resource is named by its NameKey (ResourceName.h), so every spelling of one name is one
// resource. A session holds exclusive and shared locks, each counted (nested locks). An
// exclusive lock is granted when no other session holds any lock; a shared one when no
// other session holds an exclusive lock and every other shared holder has the same key. A
// session holding a shared lock may add an exclusive one on top, and the other way round.
// Unlocking releases one level, the exclusive one first. While a resource is locked, the
// sessions without a part in the lock get VI_ERROR_RSRC_LOCKED for I/O and for setting a
// global attribute; getting attributes stays allowed.
//
// A local resource (no network peer) is locked across processes too: while any session of
// the process holds a lock on it, the process holds its lock file (ResourceLockFile.h).
//
// Thread-safety: safe for concurrent use; one mutex, never held while a lock file is waited
// for. A wait for a lock waits on a condition variable, woken by every release.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "simvisa/ResourceLockFile.h"
#include "simvisa/SimVisaExports.h"

namespace simvisa {

struct LockRequest {
  ViSession session = 0;
  std::string resource;         // NameKey of the resource
  bool acrossProcesses = false;  // a local resource: the lock file is taken too
  bool exclusive = true;
  uint32_t timeoutMs = 0;        // VI_TMO_INFINITE: no limit
  std::string requestedKey;      // shared locks: the key to join; empty for a new one
};

class SessionLocks {
 public:
  SessionLocks() = default;
  SessionLocks(const SessionLocks&) = delete;
  SessionLocks& operator=(const SessionLocks&) = delete;

  // viLock. VI_SUCCESS, VI_SUCCESS_NESTED_EXCLUSIVE / VI_SUCCESS_NESTED_SHARED (the session
  // held a lock of that type already), VI_ERROR_TMO (not granted in time), VI_ERROR_ABORT
  // (Close of the session while it waited),
  // VI_ERROR_INV_ACCESS_KEY (a key of 256 characters or more, or another key than the one of
  // the session's shared lock), VI_ERROR_SYSTEM_ERROR (no lock file). On success *accessKey
  // is the shared lock's key ("" for an exclusive lock) and *first tells whether the session
  // held no lock before.
  ViStatus Lock(const LockRequest& request, std::string* accessKey, bool* first);
  // viUnlock: one level. VI_SUCCESS when the session holds no lock afterwards (*last set),
  // VI_SUCCESS_NESTED_EXCLUSIVE / _SHARED when it still holds one of that type,
  // VI_ERROR_SESN_NLOCKED when it held none.
  ViStatus Unlock(ViSession session, const std::string& resource, bool* last);
  // The levels the session holds, exclusive and shared together.
  uint32_t LevelsHeld(ViSession session, const std::string& resource);
  // Everything the session holds goes; true when it held anything.
  bool ReleaseAll(ViSession session, const std::string& resource);
  // viClose: as ReleaseAll, and the session's waits in Lock end.
  void Close(ViSession session, const std::string& resource);
  // VI_SUCCESS when session may do I/O and set global attributes, VI_ERROR_RSRC_LOCKED when
  // another session (of this process or, for a local resource, of another) keeps it out.
  ViStatus CheckAccess(ViSession session, const std::string& resource, bool acrossProcesses);
  // VI_ATTR_RSRC_LOCK_STATE of the resource: VI_NO_LOCK, VI_EXCLUSIVE_LOCK, VI_SHARED_LOCK.
  uint16_t State(const std::string& resource, bool acrossProcesses);

 private:
  struct Held {
    uint32_t exclusive = 0;
    uint32_t shared = 0;
    std::string key;  // of the shared lock, while shared > 0
  };
  struct Resource {
    std::map<ViSession, Held> holders;     // sessions with at least one lock
    std::unique_ptr<ResourceLockFile> file;  // held iff holders is not empty (local resources)
    bool acquiring = false;                // a thread takes the file for the first holder
    int waiters = 0;                       // threads in Lock on this resource
    std::set<ViSession> closed;            // closed while others waited; cleared with no waiter
    std::condition_variable changed;       // a holder let go, or the file was taken
  };

  // Each REQUIRES mutex_ held.
  Resource& EntryLocked(const std::string& resource);
  void ForgetIfUnusedLocked(const std::string& resource);
  // After a holder let go of a level or of all: the lock file, the waiters, the entry.
  void HoldersLeftLocked(const std::string& resource, Resource& r);
  static bool GrantableLocked(const Resource& r, ViSession session, bool exclusive, const std::string& key);
  static uint16_t LocalStateLocked(const Resource& r);
  // Waits until the request can be granted; VI_ERROR_TMO at the deadline.
  ViStatus WaitGrantableLocked(std::unique_lock<std::mutex>& lock, Resource& r, const LockRequest& request,
                               const std::string& key);
  // Takes the lock file for the first holder, with mutex_ released meanwhile.
  ViStatus TakeFileLocked(std::unique_lock<std::mutex>& lock, Resource& r, const LockRequest& request);
  std::string NewKey();

  std::mutex mutex_;
  std::map<std::string, std::unique_ptr<Resource>> resources_;  // only while used
  uint64_t keysMade_ = 0;
};

}  // namespace simvisa
