#include "foundation/os/SystemCalls.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

namespace zu::dsc::os {
namespace {

int OpenFile(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int StatPath(const char* path, struct stat* result) { return ::stat(path, result); }
int StatDescriptor(int fd, struct stat* result) { return ::fstat(fd, result); }
int StatLink(const char* path, struct stat* result) { return ::lstat(path, result); }
int Fcntl(int fd, int command, int argument) { return ::fcntl(fd, command, argument); }
int AddWatch(int fd, const char* path, uint32_t mask) {
  return ::inotify_add_watch(fd, path, mask);
}

const SystemCalls kReal = {
    OpenFile, ::close,     ::read,   ::write,  ::lseek,  ::fsync,    ::ftruncate,
    ::rename, ::unlink,    ::flock,  ::fchmod, ::fchown, StatPath,   StatDescriptor,
    ::pipe2,  Fcntl,       ::select, ::inotify_init1,    AddWatch,   ::inotify_rm_watch,
    ::futimens, StatLink, ::readlink, ::access,
};

std::atomic<const SystemCalls*> current{&kReal};

}  // namespace

const SystemCalls& RealSystemCalls() { return kReal; }

const SystemCalls& Sys() { return *current.load(std::memory_order_acquire); }

ScopedSystemCalls::ScopedSystemCalls(const SystemCalls& calls)
    : previous_(current.exchange(&calls, std::memory_order_acq_rel)) {}

ScopedSystemCalls::~ScopedSystemCalls() { current.store(previous_, std::memory_order_release); }

}  // namespace zu::dsc::os
