// CacheFileText: the resource identification cache file's text exactly as the cache layer's
// writer (rsrcidcache/RsrcIdCacheFile, on Boost.PropertyTree) lays it out, written and read
// without a tree of the document, for tools that rewrite files of 100,000 instruments.
//
// WriteCacheFileText gives the same bytes as RsrcIdCacheFile::Save for the same maps. It is a
// second writer of that layout on purpose: the cache layer's writes from a tree, which is what
// costs it at that size; the test holds the two byte for byte equal.
// ReadCacheFileText reads only that layout: it succeeds when `text` is, byte for byte, what
// WriteCacheFileText gives for the maps it read (followed by nothing but white space) and
// every text is one XML can hold. The cache layer's reader reads such a text into the same
// maps; any other text (not a cache document, another layout of one, a torn file) is for that
// reader, and ReadCacheFileText says false, leaving the maps in no particular state.
//
// Thread-safety: pure functions.
#pragma once

#include <cstddef>
#include <string>

#include "rsrcidcache/RsrcIdCacheFile.h"

namespace cachefile {

// `expectedSize`: room reserved for the text at once (the file's old size, say), so that a
// large one is not copied each time it outgrows its buffer.
std::string WriteCacheFileText(const RsrcIdCacheFile::InterfaceMap& interfaces,
                               const RsrcIdCacheFile::IdentificationMap& identifications,
                               size_t expectedSize = 0);

bool ReadCacheFileText(const std::string& text, RsrcIdCacheFile::InterfaceMap& interfaces,
                       RsrcIdCacheFile::IdentificationMap& identifications);

}  // namespace cachefile
