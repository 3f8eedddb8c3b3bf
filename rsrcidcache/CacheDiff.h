// CacheDiff: what changed between two contents of the resource identification cache file, the
// one comparison of the cache layer. The cache thread (CVisaRsrcIdCache) tells its owner what
// it finds; the maintainers of the file (zu-rsrcid, zu-identify) print it (CacheChanges.h).
//
// Names compare without regard to letter case, as in the file's maps (CaseInsensitive.h): a
// name whose letter case alone changed is no change of a set of names. An identification has
// changed when its four strings differ byte for byte; a record of four empty strings is a
// record here, and whether it means "no identification" is for the reader of the diff to say.
//
// Each walks both sides once in their common order: a large file costs no search per name.
// Thread-safety: pure functions.
#pragma once

#include <string>
#include <vector>

#include "rsrcidcache/CaseInsensitive.h"
#include "rsrcidcache/RsrcIdentification.h"

struct ResourceNameChanges {
  CaseInsensitiveSet added;    // after, not before; spelt as after
  CaseInsensitiveSet removed;  // before, not after; spelt as before
};

ResourceNameChanges CompareResourceNames(const CaseInsensitiveSet& before,
                                         const CaseInsensitiveSet& after);

using IdentificationRecords = CaseInsensitiveMap<RsrcIdentification>;

// One name whose record appeared (before null), disappeared (after null) or changed (both
// set). The pointers lead into the two maps compared, which must outlive the change.
struct IdentificationChange {
  const IdentificationRecords::value_type* before = nullptr;
  const IdentificationRecords::value_type* after = nullptr;

  // The name as the newer side spells it.
  const std::string& Name() const { return after != nullptr ? after->first : before->first; }
};

// Every name whose record appeared, disappeared or changed, in the maps' order.
std::vector<IdentificationChange> CompareIdentifications(const IdentificationRecords& before,
                                                         const IdentificationRecords& after);
