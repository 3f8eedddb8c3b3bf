/*
 * Alternates passes with interruptible waits on the calling thread, so `interval` runs from one
 * pass's end to the next one's start.
 */
#include "tools/identify/WatchLoop.h"

#include <string.h>

namespace identify {

int WatchLoop(const std::function<int()>& pass, int kStopWatching, std::chrono::milliseconds interval,
              const std::string& what, const StopSignals& stop, std::ostream& err) {
  bool first = true;
  for (;;) {
    const int status = pass();
    if (status == kStopWatching) return status;
    if (first) {
      err << "zu-identify: watching " << what << " (Ctrl-C to stop)\n" << std::flush;
      first = false;
    }
    // A signal blocked during the pass is already pending, so this returns at once.
    if (const int signal = stop.WaitFor(interval)) {
      err << "zu-identify: stopped (" << strsignal(signal) << ")\n" << std::flush;
      return 0;
    }
  }
}

}  // namespace identify
