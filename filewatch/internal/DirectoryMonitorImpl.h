// zuafa::DirectoryMonitor: lets one thread sleep until something happens in one or more
// directories, or until another thread asks it to stop.
//
// Built on inotify and a non-blocking wake-up pipe watched together with select. A wake-up
// says only that an event arrived and on which watch; the caller finds out what changed.
// Events that arrive together may be reported as one wake-up; queue overflows are skipped.
//
// Watched changes: modify, attribute change, close after writing, moves in and out, create,
// delete, and deletion or move of the directory itself (mask 0xFCE).
//
// Every operation that can fail comes in a status form (failures recorded with -52008
// "zuapalerr_osFault", -52007 "zuapalerr_operationTimedOut" or -52000 "zuapalerr_memoryFull"
// from zuafa/internal/DirectoryMonitorImpl, nothing done when the status already holds an
// error) and a throwing form (zuerr::Exception). All descriptors are close-on-exec; all
// system calls go through zu::dsc::os::Sys() and are repeated on EINTR (close excepted).
//
// Thread-safety: one thread waits; any thread may call RequestStop at any time, also during
// a wait. The monitor must not be destroyed while a wait runs on it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/err/ErrorStatus.h"
#include "foundation/htl/GrowableArray.h"

namespace zuafa {

class DirectoryMonitor {
 public:
  static constexpr char kSourceFile[] = "zuafa/internal/DirectoryMonitorImpl";
  static constexpr int kLineSelect = 91;
  static constexpr int kLineTimedOut = 98;
  static constexpr int kLinePipe = 124;
  static constexpr int kLinePipeReadEnd = 130;
  static constexpr int kLinePipeWriteEnd = 136;
  static constexpr int kLineInotifyInit = 399;
  static constexpr int kLineAddWatch = 429;
  static constexpr int kLineRead = 497;
  static constexpr uint32_t kWatchMask = 0xFCE;
  static constexpr uint32_t kNoTimeLimit = 0xFFFFFFFF;

  // Watches `paths` (directories, in this order). On failure the status holds the error and
  // the paths after the failing one are not watched; the object can still be destroyed.
  DirectoryMonitor(const char* const* paths, size_t count, zuerr::ErrorStatus& status);
  DirectoryMonitor(const char* path, zuerr::ErrorStatus& status);
  // Throwing forms: nothing stays open when they throw.
  DirectoryMonitor(const char* const* paths, size_t count);
  explicit DirectoryMonitor(const char* path);
  ~DirectoryMonitor();
  DirectoryMonitor(const DirectoryMonitor&) = delete;
  DirectoryMonitor& operator=(const DirectoryMonitor&) = delete;

  // Waits for an event without time limit. True: an event arrived, and *firedWatch (when
  // given) is the index of its path (the number of paths when the watch is unknown). False:
  // the stop request was seen (status untouched), or an error is in the status.
  bool Wait(int* firedWatch, zuerr::ErrorStatus& status);
  // Waits at most `timeLimitMs` milliseconds (kNoTimeLimit: no limit). Expiry is an error:
  // -52007 with "zuafa_debug":{"requested_timeout_ms":...}.
  bool WaitFor(uint32_t timeLimitMs, int* firedWatch, zuerr::ErrorStatus& status);
  // Throwing forms.
  bool Wait();
  bool Wait(int* firedWatch);
  bool WaitFor(uint32_t timeLimitMs, int* firedWatch);

  // Makes the current wait, if any, and every later one return false at once. Permanent.
  void RequestStop();

 private:
  DirectoryMonitor() noexcept = default;
  void Open(const char* const* paths, size_t count, zuerr::ErrorStatus& status);
  // Reads the first queued event; false with an error in the status on failure.
  bool ReadFirstEvent(uint32_t* mask, int* watch, zuerr::ErrorStatus& status);

  zu::htl::GrowableArray<int> watches_;  // one per path, in path order
  int inotify_ = -1;
  int pipeRead_ = -1;   // non-blocking; readable once a stop was requested
  int pipeWrite_ = -1;  // non-blocking
};

}  // namespace zuafa
