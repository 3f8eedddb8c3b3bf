// ChangeLines: the lines of rsrcidcache/CacheChanges.h ("added R to I", "removed R from I",
// "updated the names of I", "identified R", "updated the identification of R", "removed the
// identification of R"; removals first, then additions and renames, then identifications,
// each group in map order) from the maps before and after an edit, for a document that is not
// an RsrcIdCacheFile. The comparisons are the cache layer's (CacheDiff.h).
//
// Thread-safety: a pure function.
#pragma once

#include <string>
#include <vector>

#include "rsrcidcache/RsrcIdCacheFile.h"

namespace cachefile {

std::vector<std::string> ChangeLines(const RsrcIdCacheFile::InterfaceMap& interfacesBefore,
                                     const RsrcIdCacheFile::IdentificationMap& identificationsBefore,
                                     const RsrcIdCacheFile::InterfaceMap& interfacesAfter,
                                     const RsrcIdCacheFile::IdentificationMap& identificationsAfter);

}  // namespace cachefile
