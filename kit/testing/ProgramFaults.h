// Faults in the programs' system calls for tests, on the programs' table
// (kit/ProgramSystemCalls.h), in the manner of the plug-in's CallFaults
// (foundation/testing/FaultInjection.h).
//
// ProgramFaults numbers the calls of the kinds it counts, from 1, and makes call number
// `failAt` and the `times - 1` counted calls after it fail with `error`; every other call
// goes on to the table that was in use before. Counting is atomic: the calls may come from
// any number of threads (discovery asks its peers all at once, the console's socket thread
// runs beside the test). Header-only, so that nothing of it reaches a program.
//
// Thread-safety: one instance at a time, installed and removed while no other thread makes
// calls through the table.
#pragma once

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <stdexcept>

#include "kit/ProgramSystemCalls.h"

namespace kit::testing {

// Kinds of calls, as bits for ProgramFaults' mask.
enum ProgramCallKind : uint32_t {
  kCallSocket = 1u << 0,
  kCallConnect = 1u << 1,
  kCallAccept = 1u << 2,
  kCallSend = 1u << 3,
  kCallRecv = 1u << 4,
  kCallPoll = 1u << 5,
  kCallOpen = 1u << 6,
  kCallWrite = 1u << 7,
  kCallFsync = 1u << 8,
  kCallRename = 1u << 9,
  kCallClose = 1u << 10,
  kCallGetifaddrs = 1u << 11,
  kCallSendto = 1u << 12,
  kCallRecvfrom = 1u << 13,
  kCallRead = 1u << 14,
  kCallInotifyInit = 1u << 15,
};

class ProgramFaults {
 public:
  ProgramFaults(uint32_t countedKinds, long failAt, int error, long times = 1)
      : counted_(countedKinds), failAt_(failAt), times_(times), error_(error), next_(Sys()) {
    ProgramFaults* none = nullptr;
    if (!active_.compare_exchange_strong(none, this)) throw std::logic_error("ProgramFaults already installed");
    table_ = Table();  // the scope keeps a pointer to it
    scope_ = new ScopedProgramSystemCalls(table_);
  }
  ~ProgramFaults() {
    delete scope_;
    active_.store(nullptr);
  }
  ProgramFaults(const ProgramFaults&) = delete;
  ProgramFaults& operator=(const ProgramFaults&) = delete;

  // Counted calls so far (also those that failed), and those made to fail.
  long Calls() const { return calls_.load(); }
  long Injected() const { return injected_.load(); }

 private:
  // True when this call is to fail (errno is then set).
  static bool Fails(ProgramCallKind kind) {
    ProgramFaults* self = active_.load();
    if (self == nullptr || (self->counted_ & kind) == 0) return false;
    const long number = ++self->calls_;
    if (self->failAt_ <= 0 || number < self->failAt_ || number >= self->failAt_ + self->times_) return false;
    ++self->injected_;
    errno = self->error_;
    return true;
  }
  static const ProgramSystemCalls& Next() { return active_.load()->next_; }

  static int Socket(int domain, int type, int protocol) {
    return Fails(kCallSocket) ? -1 : Next().socket(domain, type, protocol);
  }
  static int Connect(int fd, const sockaddr* address, socklen_t length) {
    return Fails(kCallConnect) ? -1 : Next().connect(fd, address, length);
  }
  static int Accept4(int fd, sockaddr* address, socklen_t* length, int flags) {
    return Fails(kCallAccept) ? -1 : Next().accept4(fd, address, length, flags);
  }
  static ssize_t Send(int fd, const void* buffer, size_t count, int flags) {
    return Fails(kCallSend) ? -1 : Next().send(fd, buffer, count, flags);
  }
  static ssize_t Sendto(int fd, const void* buffer, size_t count, int flags, const sockaddr* to, socklen_t length) {
    return Fails(kCallSendto) ? -1 : Next().sendto(fd, buffer, count, flags, to, length);
  }
  static ssize_t Recv(int fd, void* buffer, size_t count, int flags) {
    return Fails(kCallRecv) ? -1 : Next().recv(fd, buffer, count, flags);
  }
  static ssize_t Recvfrom(int fd, void* buffer, size_t count, int flags, sockaddr* from, socklen_t* length) {
    return Fails(kCallRecvfrom) ? -1 : Next().recvfrom(fd, buffer, count, flags, from, length);
  }
  static int Poll(pollfd* fds, nfds_t count, int timeoutMs) {
    return Fails(kCallPoll) ? -1 : Next().poll(fds, count, timeoutMs);
  }
  static int Getifaddrs(ifaddrs** list) { return Fails(kCallGetifaddrs) ? -1 : Next().getifaddrs(list); }
  static int Open(const char* path, int flags, mode_t mode) {
    return Fails(kCallOpen) ? -1 : Next().open(path, flags, mode);
  }
  static ssize_t Read(int fd, void* buffer, size_t count) {
    return Fails(kCallRead) ? -1 : Next().read(fd, buffer, count);
  }
  static ssize_t Write(int fd, const void* buffer, size_t count) {
    return Fails(kCallWrite) ? -1 : Next().write(fd, buffer, count);
  }
  static int Fsync(int fd) { return Fails(kCallFsync) ? -1 : Next().fsync(fd); }
  static int Rename(const char* from, const char* to) { return Fails(kCallRename) ? -1 : Next().rename(from, to); }
  static int InotifyInit1(int flags) { return Fails(kCallInotifyInit) ? -1 : Next().inotify_init1(flags); }
  static int Close(int fd) {
    // A failed close still releases the descriptor, as on Linux.
    if (!Fails(kCallClose)) return Next().close(fd);
    const int saved = errno;
    Next().close(fd);
    errno = saved;
    return -1;
  }

  ProgramSystemCalls Table() const {
    ProgramSystemCalls table = next_;
    table.socket = Socket;
    table.connect = Connect;
    table.accept4 = Accept4;
    table.send = Send;
    table.sendto = Sendto;
    table.recv = Recv;
    table.recvfrom = Recvfrom;
    table.poll = Poll;
    table.getifaddrs = Getifaddrs;
    table.open = Open;
    table.read = Read;
    table.write = Write;
    table.fsync = Fsync;
    table.rename = Rename;
    table.close = Close;
    table.inotify_init1 = InotifyInit1;
    return table;
  }

  inline static std::atomic<ProgramFaults*> active_{nullptr};
  const uint32_t counted_;
  const long failAt_;
  const long times_;
  const int error_;
  const ProgramSystemCalls next_;
  std::atomic<long> calls_{0};
  std::atomic<long> injected_{0};
  ProgramSystemCalls table_{};
  ScopedProgramSystemCalls* scope_ = nullptr;
};

}  // namespace kit::testing
