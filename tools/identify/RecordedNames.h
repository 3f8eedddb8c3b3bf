// RecordedNames: the names zu-identify has listed in the cache file as present, kept in a
// small text file beside it (the cache file's path + ".identified", one name a line), so that
// a later run, or the next start of the service, still knows which names are its own to take
// out when the VISA library stops listing them. Names entered by others are never in it.
//
// The file is read and replaced while the cache file's exclusive lock is held (CacheUpdate),
// so two runs never interleave. Replaced through a temporary file in the same directory and a
// rename: a reader sees the old list or the new one.
//
// Thread-safety: pure functions of the file system.
#pragma once

#include <string>

#include "rsrcidcache/CaseInsensitive.h"

namespace identify {

std::string RecordedNamesPath(const std::string& cacheFile);

// The names; none when the file is missing or cannot be read (then nothing is taken out that
// the library does not list: the safe side). Empty lines are skipped.
CaseInsensitiveSet ReadRecordedNames(const std::string& path);

// Replaces the file. Throws IdentifyError naming the path and the reason (the old file is kept).
void WriteRecordedNames(const std::string& path, const CaseInsensitiveSet& names);

}  // namespace identify
