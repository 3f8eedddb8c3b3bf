#include "foundation/dsc/osdep/Thread.h"

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <memory>

#include "foundation/dsc/exception/InvalidArgument.h"
#include "foundation/dsc/osdep/PosixError.h"
#include "foundation/dsc/osdep/RealtimeKernel.h"

namespace zu::dsc::osdep {
namespace {

constexpr int kDefaultPriorityTable[Thread::kPriorityLevels] = {
    0, 0, 0, 0, 0,                   // SCHED_OTHER, priority 0
    (SCHED_RR << 16) | 10,           // 0x2000a
    (SCHED_RR << 16) | 20,           // 0x20014
    (SCHED_FIFO << 16) | 95,         // 0x1005f
    (SCHED_FIFO << 16) | 99,         // 0x10063
};
static_assert(kDefaultPriorityTable[5] == 0x2000a && kDefaultPriorityTable[8] == 0x10063);

int DefaultPolicy() {
  pthread_attr_t attr;
  int policy = SCHED_OTHER;
  if (::pthread_attr_init(&attr) == 0) {
    if (::pthread_attr_getschedpolicy(&attr, &policy) != 0) policy = SCHED_OTHER;
    ::pthread_attr_destroy(&attr);
  }
  return policy;
}

// Destroys a thread attribute object on every path out of Start().
class AttrHolder {
 public:
  explicit AttrHolder(pthread_attr_t* attr) : attr_(attr) {}
  ~AttrHolder() { ::pthread_attr_destroy(attr_); }
  AttrHolder(const AttrHolder&) = delete;
  AttrHolder& operator=(const AttrHolder&) = delete;

 private:
  pthread_attr_t* attr_;
};

[[noreturn]] void Refused(int error, const char* call, int line) {
  ThrowPosixError(error, call, PosixErrorSite{Thread::kSourceFile, line});
}

}  // namespace

struct Thread::StartRecord {
  Thread* thread;
  bool hasName;
  std::string name;
};

Thread::Thread() : handle_(), joined_(false), policy_(DefaultPolicy()), started_(false) {
  ResetPriorityTable();
}

Thread::~Thread() = default;

void Thread::ResetPriorityTable() {
  std::copy(std::begin(kDefaultPriorityTable), std::end(kDefaultPriorityTable), priorityTable_);
}

std::string Thread::KernelName(const std::string& name) {
  std::string result = name;
  if (result.size() > kKernelNameLength) {
    result = name.substr(0, 6) + "..." + name.substr(name.size() - 6);
  }
  std::replace(result.begin(), result.end(), ' ', '_');
  return result;
}

void Thread::Start(const char* name, size_t stackSize) {
  {
    RecursiveMutexGuard hold(joinLock_);
    if (started_) throw exception::InvalidArgument("Thread::Start: the thread is running already");
    started_ = true;
    joined_ = false;
  }
  // The body waits for this lock, so it never runs before handle_ is stored.
  RecursiveMutexGuard running(runLock_);
  try {
    pthread_attr_t attr;
    int rc = ::pthread_attr_init(&attr);
    if (rc != 0) Refused(rc, "pthread_attr_init", __LINE__);
    AttrHolder attrHolder(&attr);
    if (stackSize != 0) {
      size_t guard = 0;
      if (::pthread_attr_getguardsize(&attr, &guard) != 0 ||
          guard > std::numeric_limits<size_t>::max() - stackSize) {
        guard = 0;
      }
      rc = ::pthread_attr_setstacksize(&attr, stackSize + guard);
      if (rc != 0) Refused(rc, "pthread_attr_setstacksize", kLineSetStackSize);
    } else if (IsRealtimeKernel()) {
      rc = ::pthread_attr_setstacksize(&attr, kRealtimeStackSize);
      if (rc != 0) Refused(rc, "pthread_attr_setstacksize", kLineSetStackSize);
    }
    auto record = std::make_unique<StartRecord>();
    record->thread = this;
    record->hasName = (name != nullptr);
    if (name != nullptr) record->name = name;
    rc = ::pthread_create(&handle_, &attr, &Thread::Entry, record.get());
    if (rc != 0) Refused(rc, "pthread_create", kLineCreate);
    record.release();  // the new thread frees it
  } catch (...) {
    RecursiveMutexGuard hold(joinLock_);
    started_ = false;
    throw;
  }
}

void* Thread::Entry(void* argument) noexcept {
  std::unique_ptr<StartRecord> record(static_cast<StartRecord*>(argument));
  Thread* self = record->thread;
  if (record->hasName) {
    // PR_SET_NAME fails only for a bad address; a thread without its name still works.
    (void)::prctl(PR_SET_NAME, KernelName(record->name).c_str(), 0, 0, 0);
  }
  record.reset();
  self->runLock_.Lock();
  sigset_t all;
  ::sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, nullptr);
  const int result = self->Run();
  self->runLock_.Unlock();
  return reinterpret_cast<void*>(static_cast<intptr_t>(result));
}

void Thread::Join() {
  // Checked before joinLock_: another thread may hold that lock in pthread_join, waiting for
  // this very body to return. handle_ does not change while the body runs.
  if (::pthread_equal(::pthread_self(), handle_)) return;
  RecursiveMutexGuard hold(joinLock_);
  if (!started_ || joined_) return;
  const int rc = ::pthread_join(handle_, nullptr);
  if (rc != 0) Refused(rc, "pthread_join", __LINE__);
  joined_ = true;
  started_ = false;
}

void Thread::RequireThread(const char* operation, int line) {
  RecursiveMutexGuard hold(joinLock_);
  // Without a running (or finished, unjoined) thread the handle names nothing.
  if (!started_ || joined_) Refused(ESRCH, operation, line);
}

void Thread::SetPriority(int level) {
  if (level < 0 || level >= kPriorityLevels) {
    throw exception::InvalidArgument("Thread::SetPriority: level " + std::to_string(level) +
                                     " is outside 0..8");
  }
  SetRawPriority(priorityTable_[level]);
}

void Thread::SetRelativePriority(int relative) {
  if (relative < -kNormalPriority || relative > kNormalPriority) {
    throw exception::InvalidArgument("Thread::SetRelativePriority: " + std::to_string(relative) +
                                     " is outside -4..+4");
  }
  SetPriority(kNormalPriority + relative);
}

int Thread::GetPriority() {
  RequireThread("pthread_getschedparam", kLineGetSchedParam);
  int policy = 0;
  sched_param param{};
  const int rc = ::pthread_getschedparam(handle_, &policy, &param);
  if (rc != 0) Refused(rc, "pthread_getschedparam", kLineGetSchedParam);
  policy_ = policy;
  if (policy == SCHED_OTHER) return kNormalPriority;
  for (int level = 0; level < kPriorityLevels - 1; ++level) {
    if ((priorityTable_[level] & 0xffff) >= param.sched_priority) return level;
  }
  return kPriorityLevels - 1;
}

void Thread::SetRawPriority(int value) {
  RequireThread("pthread_setschedparam", kLineSetSchedParam);
  const int policy = static_cast<int>((static_cast<unsigned>(value) >> 16) & 0xffffu);
  sched_param param{};
  param.sched_priority = value & 0xffff;
  if (policy != policy_) {
    ResetPriorityTable();
    policy_ = policy;
  }
  const int rc = ::pthread_setschedparam(handle_, policy, &param);
  if (rc != 0) Refused(rc, "pthread_setschedparam", kLineSetSchedParam);
}

cpu_set_t Thread::GetAffinity() {
  RequireThread("pthread_getaffinity_np", kLineGetAffinity);
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  const int rc = ::pthread_getaffinity_np(handle_, sizeof cpus, &cpus);
  if (rc != 0) Refused(rc, "pthread_getaffinity_np", kLineGetAffinity);
  return cpus;
}

void Thread::SetAffinity(const cpu_set_t& cpus) { ApplyAffinity(cpus, kLineSetAffinity); }

void Thread::ApplyAffinity(const cpu_set_t& cpus, int line) {
  RequireThread("pthread_setaffinity_np", line);
  const int rc = ::pthread_setaffinity_np(handle_, sizeof cpus, &cpus);
  if (rc != 0) Refused(rc, "pthread_setaffinity_np", line);
}

void Thread::BindToAllProcessors() {
  errno = 0;
  const long configured = ::sysconf(_SC_NPROCESSORS_CONF);
  if (configured < 1) Refused(errno != 0 ? errno : EINVAL, "sysconf", kLineBindToAllProcessors);
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  const long count = std::min<long>(configured, CPU_SETSIZE);
  for (long cpu = 0; cpu < count; ++cpu) CPU_SET(static_cast<size_t>(cpu), &cpus);
  ApplyAffinity(cpus, kLineBindToAllProcessors);
}

}  // namespace zu::dsc::osdep
