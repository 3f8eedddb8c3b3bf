/*
 * Compares two sorted containers in a single pass, walking both side by side as in a merge. Both
 * must be ordered by the comparator used here, or matches would be missed. Names that differ only
 * in letter case match, so they count as neither added nor removed.
 */
#include "rsrcidcache/CacheDiff.h"

ResourceNameChanges CompareResourceNames(const CaseInsensitiveSet& before,
                                         const CaseInsensitiveSet& after) {
  const zu::text::LessStrcasecmp less;
  ResourceNameChanges changes;
  auto old = before.begin();
  for (const std::string& name : after) {
    for (; old != before.end() && less(*old, name); ++old) {
      changes.removed.emplace_hint(changes.removed.end(), *old);
    }
    if (old != before.end() && !less(name, *old)) {
      ++old;  // listed before and after
    } else {
      changes.added.emplace_hint(changes.added.end(), name);
    }
  }
  for (; old != before.end(); ++old) changes.removed.emplace_hint(changes.removed.end(), *old);
  return changes;
}

std::vector<IdentificationChange> CompareIdentifications(const IdentificationRecords& before,
                                                         const IdentificationRecords& after) {
  const zu::text::LessStrcasecmp less;
  std::vector<IdentificationChange> changes;
  auto old = before.begin();
  for (const auto& entry : after) {
    for (; old != before.end() && less(old->first, entry.first); ++old) {
      // The pointers lead into the two maps, so a result is usable only while those records live.
      // A null `after` marks a removed record, a null `before` a new one.
      changes.push_back({&*old, nullptr});
    }
    if (old != before.end() && !less(entry.first, old->first)) {
      if (old->second != entry.second) changes.push_back({&*old, &entry});
      ++old;
    } else {
      changes.push_back({nullptr, &entry});
    }
  }
  for (; old != before.end(); ++old) changes.push_back({&*old, nullptr});
  return changes;
}
