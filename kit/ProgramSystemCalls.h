// ProgramSystemCalls: the table of the system calls that the programs outside the plug-in
// make (visasys and its console, discovery, the tools), like the plug-in's own table
// (foundation/os/SystemCalls.h) but apart from it: the two never share state.
//
// Sockets of discovery and of the console, the export file of `visasys export`, the files
// zu-identify writes, visasys's standard output, and the watch of the configuration file, the
// wake-ups and the stop signals of `watch` and `serve` go through it, so that a test can make the Nth socket, connect, accept, recv, send,
// write, fsync or inotify_init1 fail (kit/testing/ProgramFaults.h) with real sockets and
// files and no root tricks. Production code never changes the table.
//
// Thread-safety: reading the table is safe from any thread. Installing an override is meant
// for tests (an atomic pointer swap: a concurrent reader sees either table, never a mix); the
// table installed must outlive every call made through it.
#pragma once

#include <ifaddrs.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>

namespace kit {

struct ProgramSystemCalls {
  // Sockets.
  int (*socket)(int domain, int type, int protocol);
  int (*connect)(int fd, const struct sockaddr* address, socklen_t length);
  int (*bind)(int fd, const struct sockaddr* address, socklen_t length);
  int (*accept4)(int fd, struct sockaddr* address, socklen_t* length, int flags);
  int (*setsockopt)(int fd, int level, int name, const void* value, socklen_t length);
  int (*getsockopt)(int fd, int level, int name, void* value, socklen_t* length);
  ssize_t (*send)(int fd, const void* buffer, size_t count, int flags);
  ssize_t (*sendto)(int fd, const void* buffer, size_t count, int flags, const struct sockaddr* to,
                    socklen_t length);
  ssize_t (*recv)(int fd, void* buffer, size_t count, int flags);
  ssize_t (*recvfrom)(int fd, void* buffer, size_t count, int flags, struct sockaddr* from,
                      socklen_t* length);
  int (*poll)(struct pollfd* fds, nfds_t count, int timeoutMs);
  int (*getifaddrs)(struct ifaddrs** list);
  // Files.
  int (*open)(const char* path, int flags, mode_t mode);
  ssize_t (*read)(int fd, void* buffer, size_t count);
  ssize_t (*write)(int fd, const void* buffer, size_t count);
  int (*fstat)(int fd, struct stat* result);
  int (*lstat)(const char* path, struct stat* result);
  ssize_t (*readlink)(const char* path, char* buffer, size_t size);
  int (*fchmod)(int fd, mode_t mode);
  int (*fsync)(int fd);
  int (*rename)(const char* from, const char* to);
  int (*unlink)(const char* path);
  int (*close)(int fd);
  // Watches and wake-ups.
  int (*inotify_init1)(int flags);
  int (*inotify_add_watch)(int fd, const char* path, uint32_t mask);
  int (*eventfd)(unsigned int initial, int flags);
  int (*signalfd)(int fd, const sigset_t* mask, int flags);
};

// The real operating-system calls. Tables are written with named slots (`.open = ...`); a
// table that overrides some calls starts as a copy of the one it wraps.
const ProgramSystemCalls& RealProgramSystemCalls();

// The table in use: RealProgramSystemCalls() unless a test installed another.
const ProgramSystemCalls& Sys();

// Installs `calls` for the lifetime of the object and restores the previous table after.
// Scopes nest (last in, first out).
class ScopedProgramSystemCalls {
 public:
  explicit ScopedProgramSystemCalls(const ProgramSystemCalls& calls);
  ~ScopedProgramSystemCalls();
  ScopedProgramSystemCalls(const ScopedProgramSystemCalls&) = delete;
  ScopedProgramSystemCalls& operator=(const ScopedProgramSystemCalls&) = delete;

 private:
  const ProgramSystemCalls* previous_;
};

}  // namespace kit
