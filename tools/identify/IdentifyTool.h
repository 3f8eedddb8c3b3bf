// zu-identify: the identification service of the resource identification cache file. It
// lists the resources the VISA library finds, asks each message-based one "*IDN?", and
// writes, per interface, the resources present and the identification of each that
// answered (IdentifyPass.h, CacheUpdate.h), rewriting the file only when that changed.
//
//   zu-identify --once  [OPTIONS]   one pass; the exit status says whether the file changed
//   zu-identify --watch [--interval S] [OPTIONS]
//                                   a pass at start and then every S seconds (default 2),
//                                   until SIGINT, SIGTERM or SIGHUP
//   OPTIONS: --file PATH (default: the file the VISA library names), --plugin PATH (the
//            plug-in whose VISA library is used; default ../lib/libzuVISAsys.so beside the
//            program), --timeout MS (open, and query, time-out; default 2000), --parallel N
//            (queries at a time; default 4), --json
//
// Output: one line per change of the file on standard output ("added R to I", "removed R
// from I", "identified R", "updated the identification of R", "removed the identification
// of R"); with --json one JSON object per pass instead (JsonReport.h). --watch says on
// standard error when its first pass is done and when it stopped; a pass that fails is
// reported there (again only when the reason changes) and the next pass tries again.
//
// Exit status: 0 --once: the file is unchanged; --watch: stopped by a signal. 1 --once: the
// file was changed. 2 the plug-in or its VISA library cannot be loaded, names no file, or
// cannot list the resources. 3 the file cannot be read or written, or is not a cache file
// (it is left as it was). 4 standard output cannot be written. Above 100: the command line
// (CLI11's codes, as zu-rsrcid).
//
// Thread-safety: one call at a time per process (it blocks the stop signals of the process).
#pragma once

#include <ostream>

int RunIdentifyTool(int argc, const char* const* argv, std::ostream& out, std::ostream& err);
