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
// the thread that holds it (each Acquire needs its Release). flock, not fcntl locks: those
// are per process and released by closing any descriptor of the file.
//
// The wait is bounded, so that one saver that stopped (a process halted in a terminal or a
// debugger) cannot stop every other, while a queue of live savers is waited for however long
// it is: a live saver shows that it gets somewhere (its temporary file appears in the
// directory and is renamed onto the target; its hold ends). Threads of this process queue in
// arrival order; the lock is tried against other processes every millisecond. A waiter gives
// up after one second in which no hold ended and the directory did not change, and after ten
// seconds in all; it then gets -13, as for a file it may not write, and may try again. A
// process that has just given the lock back waits 2 ms before it tries again (10 ms when it
// had to wait for the lock itself), so that another process trying at intervals finds it
// free between two of its saves.
//
// fork: the descriptor is close-on-exec. A child that does not exec starts with no holds and
// no queue (the threads behind them are not in the child), closes its copies of the parent's
// locked descriptors without unlocking them, and may save once the parent's hold ends, as
// any other process. A hold of the forking thread itself does not carry over to the child.
// The lock belongs to the open directory, not to a process: a child of another program that
// inherited such a descriptor (one that forks without closing it, or a program of ours from
// before these rules) keeps the lock held after that program died, until it closes it or
// ends; savers then get -13 until it does.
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

  // Waits, within the bound above, until this thread holds the save lock of `path`. Returns
  // 0 (PROFILE_OK), -13 (another saver kept it all that time, or the directory may not be
  // opened or locked: access refused), -5004 (no such directory, or another failure to open
  // or lock it), -22 (null or empty path) or -12 (no memory).
  // REQUIRES: not held by this object.
  int32_t Acquire(const char* path);
  // Gives the lock back; nothing when not held.
  void Release();
  bool held() const { return held_; }

 private:
  bool held_ = false;
  uint64_t device_ = 0;  // identity of the locked directory, valid while held_
  uint64_t inode_ = 0;
  uint64_t serial_ = 0;  // which hold of the directory this is, valid while held_
};

namespace profile {

// The file that a save of `path` replaces: `path` itself, or the file its chain of symbolic
// links ends at (which need not exist yet). -22 for an empty path, -13 for a loop of links
// or a link that cannot be read; 0 and *target set otherwise.
int32_t ResolveSaveTarget(const std::string& path, std::string* target);

}  // namespace profile
