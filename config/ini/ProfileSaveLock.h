// ProfileSaveLock: one saver at a time for a file, across threads and processes.
//
// A safe save writes a temporary file under a fixed name next to the target and renames it
// onto the target. Two savers of one file at the same moment would share that name: one
// could rename the other's half-written file into place. Every saver of this project
// therefore holds an exclusive advisory lock (flock) on the directory the target lives in,
// from before it reads what it is going to change until its rename is done. A temporary file
// found while the lock is held cannot belong to a live saver of ours: it is a leftover of
// one that died, and is replaced.
//
// The lock follows symbolic links: savers that reach the same file through a link and
// through its real name take the same lock. It is held per thread and may be taken again by
// the thread that holds it (each Acquire needs its Release); another thread of the same
// process waits as another process does. flock, not fcntl locks: those are per process and
// released by closing any descriptor of the file.
//
// Programs that do not take the lock are not kept out; see VisaConfigSave for how a save
// survives them.
//
// Thread-safety: an object is used by one thread; different objects may be used by any
// threads at once.
#pragma once

#include <cstdint>
#include <string>

class ProfileSaveLock {
 public:
  ProfileSaveLock() = default;
  ~ProfileSaveLock() { Release(); }
  ProfileSaveLock(const ProfileSaveLock&) = delete;
  ProfileSaveLock& operator=(const ProfileSaveLock&) = delete;

  // Waits until this thread holds the save lock of `path`. Returns 0 (PROFILE_OK), -13
  // (the directory may not be opened or locked: access refused), -5004 (no such directory,
  // or another failure to open or lock it), -22 (null or empty path) or -12 (no memory).
  // REQUIRES: not held by this object.
  int32_t Acquire(const char* path);
  // Gives the lock back; nothing when not held.
  void Release();
  bool held() const { return held_; }

 private:
  bool held_ = false;
  uint64_t device_ = 0;  // identity of the locked directory, valid while held_
  uint64_t inode_ = 0;
};

namespace profile {

// The file that a save of `path` replaces: `path` itself, or the file its chain of symbolic
// links ends at (which need not exist yet). -22 for an empty path, -13 for a loop of links
// or a link that cannot be read; 0 and *target set otherwise.
int32_t ResolveSaveTarget(const std::string& path, std::string* target);

}  // namespace profile
