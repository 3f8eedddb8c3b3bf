// EditCacheFile: one change of a cache file as a writer makes it (opened for writing under
// its lock, changed, saved). Test support only (header-only).
//
// Thread-safety: as RsrcIdCacheFile; the file's lock keeps writers apart.
#pragma once

#include <functional>
#include <string>

#include "rsrcidcache/RsrcIdCacheFile.h"

namespace zu::testing {

inline void EditCacheFile(const std::string& path,
                          const std::function<void(RsrcIdCacheFile&)>& change) {
  RsrcIdCacheFile document(path, true);
  change(document);
  document.Save();
}

}  // namespace zu::testing
