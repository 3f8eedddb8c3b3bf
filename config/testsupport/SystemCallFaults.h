// Test helper: makes chosen file-system calls of the plug-in fail, through the call table
// of foundation/os/SystemCalls.h, so a test can make a save fail without permissions (CI
// runs as root). Tests only.
//
//   testsupport::SystemCallFaults faults;
//   faults.FailRename(3, EACCES);  // the next three renames fail: the store gives -14
//   ... VisaConfigSave(...) ...
//   faults.renameCalls();          // renames attempted so far
//
// One SystemCallFaults at a time (the counters are process-wide because the table holds
// plain function pointers). Install it while no other thread uses the file layers.
#pragma once

#include <errno.h>

#include <atomic>

#include "foundation/os/SystemCalls.h"

namespace testsupport {

class SystemCallFaults {
 public:
  SystemCallFaults() : calls_(Table()), scope_(calls_) { Reset(); }
  ~SystemCallFaults() { Reset(); }
  SystemCallFaults(const SystemCallFaults&) = delete;
  SystemCallFaults& operator=(const SystemCallFaults&) = delete;

  // The next `count` calls fail with `error` (count -1: every call).
  void FailRename(int count, int error) { Arm(State().rename, count, error); }
  void FailFsync(int count, int error) { Arm(State().fsync, count, error); }
  void FailWrite(int count, int error) { Arm(State().write, count, error); }
  void FailOpen(int count, int error) { Arm(State().open, count, error); }

  int renameCalls() const { return State().rename.calls.load(); }
  int fsyncCalls() const { return State().fsync.calls.load(); }

 private:
  struct Fault {
    std::atomic<int> remaining{0};
    std::atomic<int> error{0};
    std::atomic<int> calls{0};
    // True when this call is to fail (errno set).
    bool Hit() {
      calls.fetch_add(1);
      int left = remaining.load();
      while (left != 0) {
        if (left < 0 || remaining.compare_exchange_weak(left, left - 1)) {
          errno = error.load();
          return true;
        }
      }
      return false;
    }
  };
  struct Faults {
    Fault rename, fsync, write, open;
  };
  static Faults& State() {
    static Faults faults;
    return faults;
  }
  static void Arm(Fault& f, int count, int error) {
    f.error = error;
    f.remaining = count;
  }
  static void Reset() {
    for (Fault* f : {&State().rename, &State().fsync, &State().write, &State().open}) {
      f->remaining = 0;
      f->calls = 0;
    }
  }
  static zu::dsc::os::SystemCalls Table() {
    zu::dsc::os::SystemCalls t = zu::dsc::os::RealSystemCalls();
    t.rename = [](const char* from, const char* to) {
      return State().rename.Hit() ? -1 : zu::dsc::os::RealSystemCalls().rename(from, to);
    };
    t.fsync = [](int fd) {
      return State().fsync.Hit() ? -1 : zu::dsc::os::RealSystemCalls().fsync(fd);
    };
    t.write = [](int fd, const void* buffer, size_t count) -> ssize_t {
      return State().write.Hit() ? -1 : zu::dsc::os::RealSystemCalls().write(fd, buffer, count);
    };
    t.open = [](const char* path, int flags, mode_t mode) {
      return State().open.Hit() ? -1 : zu::dsc::os::RealSystemCalls().open(path, flags, mode);
    };
    return t;
  }

  zu::dsc::os::SystemCalls calls_;
  zu::dsc::os::ScopedSystemCalls scope_;
};

}  // namespace testsupport
