// File-system faults for tests, built on the system-call table (foundation/os/SystemCalls.h).
//
// CallFaults fails chosen calls: it numbers the calls of the kinds it counts, from 1, and makes
// call number N fail with a given errno, or N and every call after it (a process that died at
// call N: nothing after it reaches the disk), or kills the process at call N with SIGKILL (a
// write first passes half its bytes on, as a write cut by a signal does), for a test that runs
// the operation in a child process. A test loops N from 1 until the operation runs without
// reaching N, and checks the files at every N.
//
// PowerLoss models what a power cut leaves of one directory: file contents as of their last
// fsync, and the directory's names as of its last fsync (a rename or creation that was not
// followed by a sync of the directory is undone). DropUnsyncedData() rewrites the directory to
// that state. Files present when the model is installed count as synced.
//
// Both install themselves for their lifetime and pass every call on to the table that was in
// use before, so they stack: PowerLoss below, CallFaults above simulates a crash at call N.
// Header-only, so that nothing of it reaches the plug-in.
//
// Thread-safety: one instance of each kind at a time, installed and used while no other thread
// uses the file layers (the state behind the table is process-wide and unguarded).
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>

#include "foundation/os/SystemCalls.h"

namespace zu::testing {

namespace os = ::zu::dsc::os;

// Kinds of calls, as bits for CallFaults' mask.
enum SystemCallKind : uint32_t {
  kCallOpen = 1u << 0,
  kCallClose = 1u << 1,
  kCallRead = 1u << 2,
  kCallWrite = 1u << 3,
  kCallLseek = 1u << 4,
  kCallFsync = 1u << 5,
  kCallFtruncate = 1u << 6,
  kCallRename = 1u << 7,
  kCallUnlink = 1u << 8,
  kCallFlock = 1u << 9,
  kCallFchmod = 1u << 10,
  kCallFchown = 1u << 11,
  kCallStat = 1u << 12,
  kCallFstat = 1u << 13,
  kCallFutimens = 1u << 14,
};

// The calls through which a save or a locked write can fail on a real system.
constexpr uint32_t kMutatingCalls = kCallOpen | kCallWrite | kCallFsync | kCallRename |
                                    kCallFtruncate | kCallFlock | kCallUnlink | kCallFchmod |
                                    kCallFchown;
constexpr uint32_t kAllFileCalls = 0x7FFFu;

// The number of empty slots in a call table (a table written with named slots leaves a slot
// it does not name empty). Every slot of a table is a function pointer.
template <typename Table>
size_t EmptySlots(const Table& table) {
  using Slot = void (*)();
  static_assert(sizeof(Table) % sizeof(Slot) == 0, "a call table holds function pointers only");
  Slot slots[sizeof(Table) / sizeof(Slot)];
  std::memcpy(slots, &table, sizeof slots);
  size_t empty = 0;
  for (Slot slot : slots) empty += slot == nullptr ? 1 : 0;
  return empty;
}

// The table of a fault layer: every slot calls the layer's function of the same name, which
// either handles the call or passes it on to the table below.
template <typename Layer>
constexpr os::SystemCalls LayerTable() {
  return os::SystemCalls{
      .open = Layer::Open,
      .close = Layer::Close,
      .read = Layer::Read,
      .write = Layer::Write,
      .lseek = Layer::Lseek,
      .fsync = Layer::Fsync,
      .ftruncate = Layer::Ftruncate,
      .rename = Layer::Rename,
      .unlink = Layer::Unlink,
      .flock = Layer::Flock,
      .fchmod = Layer::Fchmod,
      .fchown = Layer::Fchown,
      .stat = Layer::Stat,
      .fstat = Layer::Fstat,
      .pipe2 = Layer::Pipe2,
      .fcntl = Layer::Fcntl,
      .select = Layer::Select,
      .inotify_init1 = Layer::InotifyInit1,
      .inotify_add_watch = Layer::InotifyAddWatch,
      .inotify_rm_watch = Layer::InotifyRmWatch,
      .futimens = Layer::Futimens,
      .lstat = Layer::Lstat,
      .readlink = Layer::Readlink,
      .access = Layer::Access,
      .opendir = Layer::Opendir,
      .readdir = Layer::Readdir,
      .closedir = Layer::Closedir,
  };
}

class CallFaults {
 public:
  enum class Mode { kOnlyThatCall, kThatCallAndAllAfter, kKillTheProcess };

  // Fails counted call number `failAt` (1-based; 0: none) with `error`.
  CallFaults(uint32_t countedKinds, long failAt, int error, Mode mode = Mode::kOnlyThatCall)
      : counted_(countedKinds), failAt_(failAt), error_(error), mode_(mode),
        next_(os::Sys()) {
    if (active_ != nullptr) throw std::logic_error("CallFaults already installed");
    active_ = this;
    scope_ = new os::ScopedSystemCalls(Table());
  }
  ~CallFaults() {
    delete scope_;
    active_ = nullptr;
  }
  CallFaults(const CallFaults&) = delete;
  CallFaults& operator=(const CallFaults&) = delete;

  // Counted calls so far (also those that failed).
  long Calls() const { return calls_; }
  // Calls made to fail so far.
  long Injected() const { return injected_; }

 private:
  // True when this call is to fail (errno is then set).
  static bool Fails(SystemCallKind kind) {
    CallFaults* self = active_;
    if (self == nullptr || (self->counted_ & kind) == 0) return false;
    const long number = ++self->calls_;
    const bool fail = self->failAt_ > 0 &&
                      (number == self->failAt_ ||
                       (self->mode_ == Mode::kThatCallAndAllAfter && number > self->failAt_));
    if (fail) {
      ++self->injected_;
      errno = self->error_;
      // A write is cut inside the call, in Write.
      if (self->mode_ == Mode::kKillTheProcess && kind != kCallWrite) ::raise(SIGKILL);
    }
    return fail;
  }
  static const os::SystemCalls& Next() { return active_->next_; }

  static int Open(const char* path, int flags, mode_t mode) {
    return Fails(kCallOpen) ? -1 : Next().open(path, flags, mode);
  }
  static int Close(int fd) {
    // A failed close still releases the descriptor, as on Linux.
    if (Fails(kCallClose)) {
      int saved = errno;
      Next().close(fd);
      errno = saved;
      return -1;
    }
    return Next().close(fd);
  }
  static ssize_t Read(int fd, void* buffer, size_t count) {
    return Fails(kCallRead) ? -1 : Next().read(fd, buffer, count);
  }
  static ssize_t Write(int fd, const void* buffer, size_t count) {
    if (!Fails(kCallWrite)) return Next().write(fd, buffer, count);
    if (active_->mode_ == Mode::kKillTheProcess) {
      if (count > 1) Next().write(fd, buffer, count / 2);
      ::raise(SIGKILL);
    }
    return -1;
  }
  static off_t Lseek(int fd, off_t offset, int whence) {
    return Fails(kCallLseek) ? -1 : Next().lseek(fd, offset, whence);
  }
  static int Fsync(int fd) { return Fails(kCallFsync) ? -1 : Next().fsync(fd); }
  static int Ftruncate(int fd, off_t length) {
    return Fails(kCallFtruncate) ? -1 : Next().ftruncate(fd, length);
  }
  static int Rename(const char* from, const char* to) {
    return Fails(kCallRename) ? -1 : Next().rename(from, to);
  }
  static int Unlink(const char* path) { return Fails(kCallUnlink) ? -1 : Next().unlink(path); }
  static int Flock(int fd, int operation) {
    return Fails(kCallFlock) ? -1 : Next().flock(fd, operation);
  }
  static int Fchmod(int fd, mode_t mode) { return Fails(kCallFchmod) ? -1 : Next().fchmod(fd, mode); }
  static int Fchown(int fd, uid_t owner, gid_t group) {
    return Fails(kCallFchown) ? -1 : Next().fchown(fd, owner, group);
  }
  static int Stat(const char* path, struct stat* result) {
    return Fails(kCallStat) ? -1 : Next().stat(path, result);
  }
  static int Fstat(int fd, struct stat* result) {
    return Fails(kCallFstat) ? -1 : Next().fstat(fd, result);
  }
  static int Pipe2(int fds[2], int flags) { return Next().pipe2(fds, flags); }
  static int Fcntl(int fd, int command, int argument) { return Next().fcntl(fd, command, argument); }
  static int Select(int count, fd_set* r, fd_set* w, fd_set* e, struct timeval* timeout) {
    return Next().select(count, r, w, e, timeout);
  }
  static int InotifyInit1(int flags) { return Next().inotify_init1(flags); }
  static int InotifyAddWatch(int fd, const char* path, uint32_t mask) {
    return Next().inotify_add_watch(fd, path, mask);
  }
  static int InotifyRmWatch(int fd, int watch) { return Next().inotify_rm_watch(fd, watch); }
  static int Futimens(int fd, const struct timespec times[2]) {
    return Fails(kCallFutimens) ? -1 : Next().futimens(fd, times);
  }
  static int Lstat(const char* p, struct stat* s) { return Next().lstat(p, s); }
  static ssize_t Readlink(const char* p, char* b, size_t n) { return Next().readlink(p, b, n); }
  static int Access(const char* p, int m) { return Next().access(p, m); }
  static DIR* Opendir(const char* p) { return Next().opendir(p); }
  static struct dirent* Readdir(DIR* d) { return Next().readdir(d); }
  static int Closedir(DIR* d) { return Next().closedir(d); }

  template <typename Layer>
  friend constexpr os::SystemCalls LayerTable();
  // The layer's table, alive as long as the program (a scope may point at it).
  static const os::SystemCalls& Table() {
    static constexpr os::SystemCalls table = LayerTable<CallFaults>();
    return table;
  }
  static inline CallFaults* active_ = nullptr;

  const uint32_t counted_;
  const long failAt_;
  const int error_;
  const Mode mode_;
  const os::SystemCalls& next_;
  os::ScopedSystemCalls* scope_ = nullptr;
  long calls_ = 0;
  long injected_ = 0;
};

class PowerLoss {
 public:
  // Models `directory` (no sub-directories). Its present files count as synced.
  explicit PowerLoss(const std::string& directory) : directory_(directory), next_(os::Sys()) {
    if (active_ != nullptr) throw std::logic_error("PowerLoss already installed");
    for (const auto& [name, ino] : Listing()) {
      const long id = IdOf(ino);
      durableNames_[name] = id;
      durableContent_[id] = ReadPath(directory_ + "/" + name);
    }
    active_ = this;
    scope_ = new os::ScopedSystemCalls(Table());
  }
  ~PowerLoss() {
    delete scope_;
    active_ = nullptr;
  }
  PowerLoss(const PowerLoss&) = delete;
  PowerLoss& operator=(const PowerLoss&) = delete;

  // Rewrites the directory to what a power cut now would leave, and takes that as the new
  // synced state. REQUIRES: no descriptor into the directory is open.
  void DropUnsyncedData() {
    for (const auto& entry : Listing()) {
      ::unlink((directory_ + "/" + entry.first).c_str());
    }
    std::map<long, std::string> content;
    std::map<std::string, long> names;
    liveIds_.clear();
    for (const auto& [name, id] : durableNames_) {
      auto found = durableContent_.find(id);
      const std::string bytes = found == durableContent_.end() ? std::string() : found->second;
      const std::string path = directory_ + "/" + name;
      WritePath(path, bytes);
      struct stat st;
      if (::stat(path.c_str(), &st) != 0) throw std::runtime_error("cannot restore " + path);
      const long fresh = IdOf(st.st_ino);
      names[name] = fresh;
      content[fresh] = bytes;
    }
    durableNames_.swap(names);
    durableContent_.swap(content);
  }

 private:
  using Listing_t = std::map<std::string, ino_t>;

  Listing_t Listing() const {
    Listing_t result;
    DIR* dir = ::opendir(directory_.c_str());
    if (dir == nullptr) throw std::runtime_error("cannot list " + directory_);
    while (const struct dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      struct stat st;
      if (::lstat((directory_ + "/" + name).c_str(), &st) == 0) result[name] = st.st_ino;
    }
    ::closedir(dir);
    return result;
  }

  long IdOf(ino_t ino) {
    auto found = liveIds_.find(ino);
    if (found != liveIds_.end()) return found->second;
    const long id = ++lastId_;
    liveIds_[ino] = id;
    return id;
  }

  static std::string ReadPath(const std::string& path) {
    std::string bytes;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return bytes;
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n <= 0) break;
      bytes.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return bytes;
  }

  static void WritePath(const std::string& path, const std::string& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("cannot restore " + path);
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    ::close(fd);
  }

  // The inode that `path` names now, or 0.
  static ino_t InodeAt(const char* path) {
    struct stat st;
    return ::lstat(path, &st) == 0 ? st.st_ino : 0;
  }

  static const os::SystemCalls& Next() { return active_->next_; }

  static int Open(const char* path, int flags, mode_t mode) {
    const int fd = Next().open(path, flags, mode);
    if (fd >= 0) {
      struct stat st;
      if (::fstat(fd, &st) == 0) active_->IdOf(st.st_ino);
    }
    return fd;
  }
  static int Fsync(int fd) {
    const int r = Next().fsync(fd);
    if (r != 0) return r;
    struct stat st;
    if (::fstat(fd, &st) != 0) return r;
    PowerLoss& self = *active_;
    if (S_ISDIR(st.st_mode)) {
      self.durableNames_.clear();
      for (const auto& [name, ino] : self.Listing()) self.durableNames_[name] = self.IdOf(ino);
    } else {
      self.durableContent_[self.IdOf(st.st_ino)] =
          ReadPath("/proc/self/fd/" + std::to_string(fd));
    }
    return r;
  }
  // An inode that loses its last name stops being live: its number may come back for a
  // new file, which must not inherit its synced content.
  static int Rename(const char* from, const char* to) {
    const ino_t replaced = InodeAt(to);
    const ino_t moved = InodeAt(from);
    const int r = Next().rename(from, to);
    if (r == 0 && replaced != 0 && replaced != moved) active_->liveIds_.erase(replaced);
    return r;
  }
  static int Unlink(const char* path) {
    const ino_t removed = InodeAt(path);
    const int r = Next().unlink(path);
    if (r == 0 && removed != 0) active_->liveIds_.erase(removed);
    return r;
  }
  static int Close(int fd) { return Next().close(fd); }
  static ssize_t Read(int fd, void* b, size_t n) { return Next().read(fd, b, n); }
  static ssize_t Write(int fd, const void* b, size_t n) { return Next().write(fd, b, n); }
  static off_t Lseek(int fd, off_t o, int w) { return Next().lseek(fd, o, w); }
  static int Ftruncate(int fd, off_t l) { return Next().ftruncate(fd, l); }
  static int Flock(int fd, int o) { return Next().flock(fd, o); }
  static int Fchmod(int fd, mode_t m) { return Next().fchmod(fd, m); }
  static int Fchown(int fd, uid_t u, gid_t g) { return Next().fchown(fd, u, g); }
  static int Stat(const char* p, struct stat* s) { return Next().stat(p, s); }
  static int Fstat(int fd, struct stat* s) { return Next().fstat(fd, s); }
  static int Pipe2(int fds[2], int f) { return Next().pipe2(fds, f); }
  static int Fcntl(int fd, int c, int a) { return Next().fcntl(fd, c, a); }
  static int Select(int c, fd_set* r, fd_set* w, fd_set* e, struct timeval* t) {
    return Next().select(c, r, w, e, t);
  }
  static int InotifyInit1(int f) { return Next().inotify_init1(f); }
  static int InotifyAddWatch(int fd, const char* p, uint32_t m) {
    return Next().inotify_add_watch(fd, p, m);
  }
  static int InotifyRmWatch(int fd, int w) { return Next().inotify_rm_watch(fd, w); }
  static int Futimens(int fd, const struct timespec t[2]) { return Next().futimens(fd, t); }
  static int Lstat(const char* p, struct stat* s) { return Next().lstat(p, s); }
  static ssize_t Readlink(const char* p, char* b, size_t n) { return Next().readlink(p, b, n); }
  static int Access(const char* p, int m) { return Next().access(p, m); }
  static DIR* Opendir(const char* p) { return Next().opendir(p); }
  static struct dirent* Readdir(DIR* d) { return Next().readdir(d); }
  static int Closedir(DIR* d) { return Next().closedir(d); }

  template <typename Layer>
  friend constexpr os::SystemCalls LayerTable();
  // The layer's table, alive as long as the program (a scope may point at it).
  static const os::SystemCalls& Table() {
    static constexpr os::SystemCalls table = LayerTable<PowerLoss>();
    return table;
  }
  static inline PowerLoss* active_ = nullptr;

  const std::string directory_;
  const os::SystemCalls& next_;
  os::ScopedSystemCalls* scope_ = nullptr;
  std::map<ino_t, long> liveIds_;                // inodes with a name now, to their identity
  long lastId_ = 0;
  std::map<long, std::string> durableContent_;   // identity to content at its last fsync
  std::map<std::string, long> durableNames_;     // names at the directory's last fsync
};

}  // namespace zu::testing
