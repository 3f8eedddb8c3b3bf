// CacheChanges: the lines that say what an edit of the cache file changed, from the document
// before and after it, as the maintainers of the file print them: "added R to I", "removed R
// from I", "updated the names of I" (the same names in another letter case), "identified R",
// "updated the identification of R", "removed the identification of R". Removals first, then
// additions and renames, then identifications; each group in map order. Empty: nothing
// changed.
//
// The comparison is the layer's one (CacheDiff.h), per interface rather than over all of them
// as the cache thread makes it; a record of four empty strings counts as no identification,
// as the maintainers write it. Any document that holds the file's maps can tell its edits so
// (the tools' fast one, tools/cachefile/CacheDocument.h, passes the maps of the names edited).
//
// Thread-safety: a pure function.
#pragma once

#include <string>
#include <vector>

#include "rsrcidcache/RsrcIdCacheFile.h"

std::vector<std::string> CacheChanges(const RsrcIdCacheFile::InterfaceMap& interfacesBefore,
                                      const RsrcIdCacheFile::IdentificationMap& identificationsBefore,
                                      const RsrcIdCacheFile::InterfaceMap& interfacesAfter,
                                      const RsrcIdCacheFile::IdentificationMap& identificationsAfter);

// The same, from the maps of the document `after`.
std::vector<std::string> CacheChanges(const RsrcIdCacheFile::InterfaceMap& interfacesBefore,
                                      const RsrcIdCacheFile::IdentificationMap& identificationsBefore,
                                      const RsrcIdCacheFile& after);
