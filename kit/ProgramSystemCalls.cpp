/*
 * Keeps one process-wide pointer to the system-call table in use and hands out the table behind
 * it. Sys() loads the pointer anew each time, so an override takes effect at the next Sys(). A
 * scope object swaps the pointer in and puts the earlier one back when it goes.
 */
#include "kit/ProgramSystemCalls.h"

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>  // rename

namespace kit {

namespace {

// open is variadic in C; this fixes its type.
int Open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }

constexpr ProgramSystemCalls kReal{
    .socket = ::socket,
    .connect = ::connect,
    .bind = ::bind,
    .accept4 = ::accept4,
    .setsockopt = ::setsockopt,
    .getsockopt = ::getsockopt,
    .send = ::send,
    .sendto = ::sendto,
    .recv = ::recv,
    .recvfrom = ::recvfrom,
    .poll = ::poll,
    .getifaddrs = ::getifaddrs,
    .open = Open,
    .read = ::read,
    .write = ::write,
    .fstat = ::fstat,
    .lstat = ::lstat,
    .readlink = ::readlink,
    .fchmod = ::fchmod,
    .fsync = ::fsync,
    .rename = ::rename,
    .unlink = ::unlink,
    .close = ::close,
    .inotify_init1 = ::inotify_init1,
    .inotify_add_watch = ::inotify_add_watch,
    .eventfd = ::eventfd,
    .signalfd = ::signalfd,
};

// Constant-initialized, so Sys() already works in the constructors of other static objects.
std::atomic<const ProgramSystemCalls*> installed{&kReal};

}  // namespace

const ProgramSystemCalls& RealProgramSystemCalls() { return kReal; }

const ProgramSystemCalls& Sys() { return *installed.load(std::memory_order_acquire); }

// One exchange both installs the new table and yields the old one to restore.
ScopedProgramSystemCalls::ScopedProgramSystemCalls(const ProgramSystemCalls& calls)
    : previous_(installed.exchange(&calls, std::memory_order_acq_rel)) {}

ScopedProgramSystemCalls::~ScopedProgramSystemCalls() {
  installed.store(previous_, std::memory_order_release);
}

}  // namespace kit
