/*
 * Sends file-system calls through an atomic pointer to a table of functions, which starts at the
 * real one. An override swaps its table in and puts back the one it found, so nested overrides
 * must end in reverse order.
 */
#include "foundation/os/SystemCalls.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

namespace zu::dsc::os {
namespace {

// The system's open is variadic and does not match the slot's type, so this wrapper gives it a
// fixed signature. The mode has no effect unless the flags create a file.
int OpenFile(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int StatPath(const char* path, struct stat* result) { return ::stat(path, result); }
int StatDescriptor(int fd, struct stat* result) { return ::fstat(fd, result); }
int StatLink(const char* path, struct stat* result) { return ::lstat(path, result); }
int Fcntl(int fd, int command, int argument) { return ::fcntl(fd, command, argument); }
int AddWatch(int fd, const char* path, uint32_t mask) {
  return ::inotify_add_watch(fd, path, mask);
}

// Slots are filled by name; one left out would be a null pointer and crash when called.
const SystemCalls kReal = {
    .open = OpenFile,
    .close = ::close,
    .read = ::read,
    .write = ::write,
    .lseek = ::lseek,
    .fsync = ::fsync,
    .ftruncate = ::ftruncate,
    .rename = ::rename,
    .unlink = ::unlink,
    .flock = ::flock,
    .fchmod = ::fchmod,
    .fchown = ::fchown,
    .stat = StatPath,
    .fstat = StatDescriptor,
    .pipe2 = ::pipe2,
    .fcntl = Fcntl,
    .select = ::select,
    .inotify_init1 = ::inotify_init1,
    .inotify_add_watch = AddWatch,
    .inotify_rm_watch = ::inotify_rm_watch,
    .futimens = ::futimens,
    .lstat = StatLink,
    .readlink = ::readlink,
    .access = ::access,
    .opendir = ::opendir,
    .readdir = ::readdir,
    .closedir = ::closedir,
};

std::atomic<const SystemCalls*> current{&kReal};

}  // namespace

const SystemCalls& RealSystemCalls() { return kReal; }

// Acquire pairs with the release in the swap, so a thread that sees a new table also sees its
// contents.
const SystemCalls& Sys() { return *current.load(std::memory_order_acquire); }

ScopedSystemCalls::ScopedSystemCalls(const SystemCalls& calls)
    : previous_(current.exchange(&calls, std::memory_order_acq_rel)) {}

ScopedSystemCalls::~ScopedSystemCalls() { current.store(previous_, std::memory_order_release); }

}  // namespace zu::dsc::os
