// IdentifyRun: one pass of zu-identify over the names given, as a child process of the
// console (the program beside visasys, with the plug-in the console uses), so the console
// writes the identification cache exactly as the service does, under its lock.
//
// The program is started with execv and an argument vector (no shell), standard input from
// /dev/null; its standard output and error are read (each kept up to kMaxOutputBytes) until
// it ends, or it is killed once `limit` has passed.
//
// Failures: HostError (kExitRefused) when the pipes cannot be made or the process cannot be
// started or waited for. Thread-safety: any number of calls at once (each has its own child).
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace visasys::serve {

inline constexpr size_t kMaxOutputBytes = 1 << 20;

struct IdentifyOutcome {
  int status = -1;        // the exit status; -1 when it ended by a signal or was killed
  bool timedOut = false;  // killed after the limit
  std::string out;
  std::string err;
};

// zu-identify beside the running program.
std::string IdentifyProgramPath();

// `program` --once --json --plugin PLUGIN --only NAME...
IdentifyOutcome RunIdentify(const std::string& program, const std::string& plugin,
                            const std::vector<std::string>& names, std::chrono::milliseconds limit);

}  // namespace visasys::serve
