// The lock a process holds on a local resource (a serial port, a simulated instrument) so
// that sessions of other processes see it: flock on a file of its own per resource, in
// $XDG_RUNTIME_DIR/zu-simvisa-locks/ or, without that variable, /tmp/zu-simvisa-locks-UID/
// (made with mode 0700; a directory that is a link or belongs to another user is refused).
// The file holds one byte, the lock's kind (1 exclusive, 2 shared), for the lock state that
// other processes report. Resources with a network peer have no such file: their device
// arbitrates.
//
// Every lock of a process is an exclusive flock: shared locks are shared between the
// sessions of one process only. A waiter watches the file with inotify and tries again each
// time a descriptor of it is closed (a holder's release, or its end), so no wait polls.
//
// Thread-safety: an object is used by one thread at a time; different objects are
// independent. Failures: VISA status codes (VI_ERROR_SYSTEM_ERROR when the directory or the
// file cannot be made, with the reason on standard error).
#pragma once
#include <chrono>
#include <cstdint>
#include <string>

#include "simvisa/SimVisaExports.h"

namespace simvisa {

// The file of the resource whose NameKey is key; empty when no directory can be named.
std::string LockFilePath(const std::string& key);

class ResourceLockFile {
 public:
  ResourceLockFile() = default;
  ~ResourceLockFile() { Release(); }
  ResourceLockFile(const ResourceLockFile&) = delete;
  ResourceLockFile& operator=(const ResourceLockFile&) = delete;

  // Takes the lock of key's file before deadline: VI_SUCCESS, VI_ERROR_TMO when another
  // process holds it until then, VI_ERROR_SYSTEM_ERROR. kind is stored in the file.
  ViStatus Acquire(const std::string& key, uint16_t kind, std::chrono::steady_clock::time_point deadline);
  // Records another kind (a shared lock that became exclusive, and back).
  void SetKind(uint16_t kind);
  // Lets the lock go; nothing when none is held.
  void Release();
  bool held() const { return fd_ >= 0; }

  // The kind another process holds on key's resource, 0 when none (or no file).
  static uint16_t HeldElsewhere(const std::string& key);

 private:
  int fd_ = -1;  // open and flocked iff held
};

}  // namespace simvisa
