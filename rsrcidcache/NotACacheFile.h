// NotACacheFile: what a maintainer of the cache file throws instead of saving over a file it
// could not read as a cache document (RsrcIdCacheFile::WasUnreadable): saving would replace
// whatever the file held with the little the maintainer knows. The file is left as it is.
//
// Thread-safety: a value.
#pragma once

#include <stdexcept>

#include "rsrcidcache/RsrcIdCacheFile.h"

class NotACacheFile : public std::runtime_error {
 public:
  // `torn`: a rewrite of the file was cut short, with no copy left to finish it from.
  explicit NotACacheFile(bool torn)
      : std::runtime_error(
            torn ? "the file is not a whole resource identification cache file (a rewrite of it "
                   "was cut short and left no copy to finish it from); it is left as it is"
                 : "the file is not a resource identification cache file (not XML, or not its "
                   "format); it is left as it is") {}

  // Throws when `document` could not be read.
  static void ThrowIfUnreadable(const RsrcIdCacheFile& document) {
    if (document.WasUnreadable()) throw NotACacheFile(document.WasTorn());
  }
};
