// SystemCalls: the table of file-system calls that the file layers make.
//
// The INI engine's save, the locked file, the directory monitor and the store's reads of the
// passports directory call the operating system only through this table, so that tests can make the Nth write, sync or rename fail, or drop
// unsynced data, without root tricks. Production code never changes the table.
//
// Thread-safety: reading the table is safe from any thread. Installing an override is meant
// for tests: do it while no other thread uses the file layers (ScopedSystemCalls does it
// with an atomic pointer swap, so a concurrent reader sees either table, never a mix).
#pragma once

#include <dirent.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <ctime>

namespace zu::dsc::os {

struct SystemCalls {
  int (*open)(const char* path, int flags, mode_t mode);
  int (*close)(int fd);
  ssize_t (*read)(int fd, void* buffer, size_t count);
  ssize_t (*write)(int fd, const void* buffer, size_t count);
  off_t (*lseek)(int fd, off_t offset, int whence);
  int (*fsync)(int fd);
  int (*ftruncate)(int fd, off_t length);
  int (*rename)(const char* from, const char* to);
  int (*unlink)(const char* path);
  int (*flock)(int fd, int operation);
  int (*fchmod)(int fd, mode_t mode);
  int (*fchown)(int fd, uid_t owner, gid_t group);
  int (*stat)(const char* path, struct stat* result);
  int (*fstat)(int fd, struct stat* result);
  // Directory monitor and locked-file extras.
  int (*pipe2)(int fds[2], int flags);
  int (*fcntl)(int fd, int command, int argument);  // the int-argument form only
  int (*select)(int count, fd_set* read, fd_set* write, fd_set* except, struct timeval* timeout);
  int (*inotify_init1)(int flags);
  int (*inotify_add_watch)(int fd, const char* path, uint32_t mask);
  int (*inotify_rm_watch)(int fd, int watch);
  int (*futimens)(int fd, const struct timespec times[2]);
  // Saving through symbolic links, and proving access to a directory.
  int (*lstat)(const char* path, struct stat* result);
  ssize_t (*readlink)(const char* path, char* buffer, size_t size);
  int (*access)(const char* path, int mode);
  // Listing a directory.
  DIR* (*opendir)(const char* path);
  struct dirent* (*readdir)(DIR* directory);
  int (*closedir)(DIR* directory);
};

// The real operating-system calls. Tables are written with named slots (`.open = ...`);
// a table that overrides some calls starts as a copy of the one it wraps.
const SystemCalls& RealSystemCalls();

// The table in use: RealSystemCalls() unless a test installed another.
const SystemCalls& Sys();

// Installs `calls` for the lifetime of the object and restores the previous table after.
// `calls` must outlive the object. Scopes nest (last in, first out).
class ScopedSystemCalls {
 public:
  explicit ScopedSystemCalls(const SystemCalls& calls);
  ~ScopedSystemCalls();
  ScopedSystemCalls(const ScopedSystemCalls&) = delete;
  ScopedSystemCalls& operator=(const ScopedSystemCalls&) = delete;

 private:
  const SystemCalls* previous_;
};

}  // namespace zu::dsc::os
