// Thread: base class for a POSIX thread whose body is supplied by a derived class.
//
//   class Worker : public zu::dsc::osdep::Thread {
//    protected:
//     int Run() override;            // the body; must catch its own exceptions
//   };
//   Worker w; w.Start("My Worker", 0); ... w.Join();
//
// Start() names the thread for the kernel (names longer than 15 characters are shortened to
// their first 6 characters, "..." and their last 6; spaces become '_'), blocks every signal in
// it and runs the body only after Start() has returned. With a stack size of 0 the thread gets
// 256 KiB on a realtime kernel and the system default elsewhere.
//
// Thread-safety: Join() may be called from several threads at once and from the body itself
// (it then returns at once). Start() and the priority and affinity calls are meant for one
// controlling thread. The destructor neither stops nor joins: a derived class stops its body
// and calls Join() in its own destructor.
// Failures: system refusals throw PosixError; out-of-range levels throw
// exception::InvalidArgument. A body that lets an exception escape terminates the process.
#pragma once

#include <pthread.h>
#include <sched.h>

#include <cstddef>
#include <string>

#include "foundation/dsc/Noncopyable.h"
#include "foundation/dsc/RecursiveMutex.h"

namespace zu::dsc::osdep {

class Thread : private Noncopyable {
 public:
  // Number of priority levels; level 4 is the normal one.
  static constexpr int kPriorityLevels = 9;
  static constexpr int kNormalPriority = 4;
  // Stack given to threads started with stack size 0 on a realtime kernel.
  static constexpr size_t kRealtimeStackSize = 0x40000;
  // Longest name the kernel keeps for a thread.
  static constexpr size_t kKernelNameLength = 15;

  // Where PosixError reports of this class come from: a stable source path and one fixed
  // number per refused call, kept from release to release so that a report names the same
  // call the same way whatever edits this file sees (the ESRCH of a call made without a
  // thread reports the number of that call). The attribute set-up and the join, which have
  // no fixed number, report their own source line under the same path.
  static constexpr char kSourceFile[] = "osdep/Thread";
  static constexpr int kLineGetSchedParam = 416;
  static constexpr int kLineSetSchedParam = 445;
  static constexpr int kLineGetAffinity = 458;
  static constexpr int kLineSetAffinity = 465;
  static constexpr int kLineBindToAllProcessors = 474;
  static constexpr int kLineSetStackSize = 642;
  static constexpr int kLineCreate = 666;

  Thread();
  // REQUIRES: the thread was never started, or it has been joined.
  virtual ~Thread();

  // Starts the thread. `name` (may be null) becomes its kernel name; `stackSize` is the usable
  // stack in bytes (the guard area is added), 0 for the default. Throws PosixError (no thread
  // exists then) or exception::InvalidArgument when the thread is running already.
  void Start(const char* name, size_t stackSize);

  // Waits for the body to return. Returns at once when the thread was never started, has
  // been joined already, or when called from the body itself.
  void Join();

  // Priority level 0..8 (table below); other values throw exception::InvalidArgument.
  void SetPriority(int level);
  // Level relative to normal, -4..+4; other values throw exception::InvalidArgument.
  void SetRelativePriority(int relative);
  // The level that best describes the thread's current scheduling.
  int GetPriority();
  // Sets a raw scheduling value: policy in the upper 16 bits, priority in the lower 16.
  // A policy other than the one last seen resets the level table to its defaults.
  void SetRawPriority(int value);

  // CPU affinity as a set of up to 1024 processors.
  cpu_set_t GetAffinity();
  void SetAffinity(const cpu_set_t& cpus);
  // Allows the thread on every configured processor.
  void BindToAllProcessors();

  // The kernel name that Start() gives a thread called `name`.
  static std::string KernelName(const std::string& name);

 protected:
  // The thread body; its result is the thread's exit value (nobody reads it).
  virtual int Run() = 0;

 private:
  struct StartRecord;
  static void* Entry(void* record) noexcept;
  // Throws PosixError(ESRCH), reported at `line`, unless a thread exists to be scheduled.
  void RequireThread(const char* operation, int line);
  // pthread_setaffinity_np, refusals reported at `line`.
  void ApplyAffinity(const cpu_set_t& cpus, int line);
  void ResetPriorityTable();

  pthread_t handle_;
  bool joined_;
  RecursiveMutex joinLock_;  // serialises joins
  RecursiveMutex runLock_;   // held by Start() while it runs, then by the body
  int policy_;               // scheduling policy last seen or set
  bool started_;             // set by Start(), cleared by Join(); guarded by joinLock_
  int priorityTable_[kPriorityLevels];  // policy << 16 | priority, per level
};

}  // namespace zu::dsc::osdep
