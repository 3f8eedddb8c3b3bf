// DebugPrint: the plug-in's lines on standard error, for failures that no caller is there to
// be told of (on a thread of the plug-in's own, such as the cache thread).
//
// A line is "zuVISAsys: " and the formatted text, written with one write(2) so that lines
// of several threads do not mix. A line is written only when its level is at or below the
// process's level: kError unless SetDebugLevel changed it.
//
// Thread-safety: safe from any thread. Failures: never throws; a line that cannot be written
// (no memory for a long one, standard error closed) is shortened or lost.
#pragma once

namespace zu::dsc {

enum class DebugLevel : int {
  kOff = 0,      // nothing is written
  kError = 1,    // something failed and the plug-in carried on without it
  kWarning = 2,
  kInfo = 3,
};

void SetDebugLevel(DebugLevel level) noexcept;
DebugLevel GetDebugLevel() noexcept;

// printf-style; the line's end is added.
void DebugPrint(DebugLevel level, const char* format, ...) noexcept
    __attribute__((format(printf, 2, 3)));

}  // namespace zu::dsc
