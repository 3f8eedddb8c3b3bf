// zu-rsrcid: lists and edits the resource identification cache file, as the process that
// maintains it does. Every edit is one read-modify-write under the file's exclusive lock, so
// a reader (the plug-in's cache) sees the file before or after it, never in between; the file
// is rewritten only when the edit changed something.
//
//   zu-rsrcid [FILE] show
//   zu-rsrcid [FILE] set-interface INTERFACE [RESOURCE...]
//   zu-rsrcid [FILE] add INTERFACE RESOURCE [IDENTIFICATION]
//   zu-rsrcid [FILE] identify RESOURCE [IDENTIFICATION]
//   zu-rsrcid [FILE] remove RESOURCE...
//   FILE: --file PATH, or --plugin PATH (not both) (the plug-in whose VISA library names the file;
//         default ../lib/libzuVISAsys.so beside the program), or neither
//   IDENTIFICATION: [--manufacturer TEXT] [--model TEXT] [--serial TEXT] [--firmware TEXT]
//
// `identify` replaces all four fields (those not given become empty; none given removes the
// identification); `add` records one only when a field is given. A missing file is created by the commands that
// write it; `show` and `remove` refuse it. A file that is not a cache document (not XML, not
// its format, or torn by a rewrite cut short with no copy to finish it from) is refused by
// every command and left as it is.
// Each edit prints one line per change ("added R to I", "removed R from I", "identified R",
// "updated the identification of R", "removed the identification of R", "updated the names
// of I" when set-interface changed only their letter case) or "unchanged".
// A RESOURCE to store must have the shape of a resource name (ResourceNameShape.h); the parser
// refuses any other text. `remove` with a name the file does not hold changes nothing.
// Exit status: 0 done or unchanged; 1 the file could not be read or written, is missing
// (show, remove) or refused, or a name to remove is not in it; 2 without --file, no file from the VISA library; others from the parser
// (105 a refused value such as a text that is not a resource name; --help exits 0).
//
// Thread-safety: one call at a time (the parser prints to the given streams).
#pragma once

#include <ostream>

int RunRsrcIdTool(int argc, const char* const* argv, std::ostream& out, std::ostream& err);
