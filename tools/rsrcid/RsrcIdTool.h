// zu-rsrcid: lists and edits the resource identification cache file, as the process that
// maintains it does. Every edit is one read-modify-write under the file's exclusive lock, so
// a reader (the plug-in's cache) sees the file before or after it, never in between; the file
// is rewritten only when the edit changed something.
//
//   zu-rsrcid --file PATH show
//   zu-rsrcid --file PATH set-interface INTERFACE [RESOURCE...]
//   zu-rsrcid --file PATH add INTERFACE RESOURCE [IDENTIFICATION]
//   zu-rsrcid --file PATH identify RESOURCE [IDENTIFICATION]
//   zu-rsrcid --file PATH remove RESOURCE...
//   IDENTIFICATION: [--manufacturer TEXT] [--model TEXT] [--serial TEXT] [--firmware TEXT]
//
// `identify` replaces all four fields (those not given become empty; none given removes the
// identification); `add` records one only when a field is given. A missing file is created.
// Exit status: 0 done, 1 the file could not be read or written, others from the parser
// (--help prints the usage and exits 0).
//
// Thread-safety: one call at a time (the parser prints to the given streams).
#pragma once

#include <ostream>

int RunRsrcIdTool(int argc, const char* const* argv, std::ostream& out, std::ostream& err);
