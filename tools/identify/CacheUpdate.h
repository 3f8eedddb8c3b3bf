// CacheUpdate: writes what a pass found into the resource identification cache file, as one
// read-modify-write under the file's exclusive lock (tools/cachefile/CacheDocument.h), so
// that a reader sees the file before or after it and another maintainer's edit (zu-rsrcid)
// is never lost.
//
// Which names the tool touches: those the VISA library listed in this pass, and those it
// recorded as present in an earlier pass (RecordedNames.h, the file at `recordedPath`, read
// and rewritten under the same lock; so an instrument that went out of the library's list,
// such as a serial port whose tty is gone, is removed even when that happened while no
// zu-identify ran).
// Names that only the file holds (entered by hand with zu-rsrcid, or by another maintainer)
// are left as they are, and so is everything about a resource whose presence the pass does
// not know.
//   - present: listed under its interface (the part of its name before "::"); when it
//     answered, its identification is the answer; when it did not, the identification the
//     file holds stays;
//   - absent, or recorded earlier and no longer listed: taken out of every interface, and
//     its identification removed.
// The file is rewritten only when this changes something, so an unchanged rack writes
// nothing and causes no notice.
//
// Failures (std::runtime_error, the file untouched): the file cannot be opened, locked, read
// or written (the messages of zuafa::LockedFile), or it holds something that is not a cache
// document (NotACacheFile: it is not replaced).
//
// Thread-safety: one call at a time per process; between processes, the file lock.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "rsrcidcache/CaseInsensitive.h"
#include "rsrcidcache/NotACacheFile.h"
#include "tools/identify/IdentifyPass.h"

namespace identify {

// The cache layer's refusal, under the name this tool's callers know.
using ::NotACacheFile;

struct CacheUpdateResult {
  std::vector<std::string> changes;  // CacheChanges lines; empty: the file was not rewritten
  // Why the recorded names could not be stored ("" when they were, or did not change). The
  // cache file is written all the same: a later run then only takes out less.
  std::string recordedFailure;
};

CacheUpdateResult UpdateCacheFile(const std::string& path, const PassReport& pass,
                                  const std::string& recordedPath);

}  // namespace identify
