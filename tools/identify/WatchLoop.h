// WatchLoop: --watch. A pass at once, then one every `interval`, until SIGINT, SIGTERM or
// SIGHUP (StopSignals): a signal during a pass ends the watch when the pass is done, one
// between passes at once. Says on `err` when the first pass is done ("zu-identify: watching
// FILE every S s (Ctrl-C to stop)", the line to wait for) and when it stopped.
//
// `pass` returns the exit status of a pass; kStopWatching from it ends the loop with that
// status (standard output is gone), any other status goes on.
//
// Thread-safety: the main thread, which made `stop` before any other thread started.
#pragma once

#include <chrono>
#include <functional>
#include <ostream>
#include <string>

#include "tools/identify/StopSignals.h"

namespace identify {

int WatchLoop(const std::function<int()>& pass, int kStopWatching, std::chrono::milliseconds interval,
              const std::string& what, const StopSignals& stop, std::ostream& err);

}  // namespace identify
