// TagValueMap: a property bag's values, tag -> owned value, in ascending tag order, each
// with the bag's mark of whether it was modified.
//
// An ordered map kept in one sorted array rather than a tree: a bag holds a few dozen
// values, filled once and read a few times, and a tree node per value (an allocation, a
// rebalance, a scattered walk) was a quarter of the cost of filling one. Lookups are binary
// searches; an insertion shifts the entries above it. The storage is reserved for a whole
// item at the first insertion, so a fill allocates it once. The set of modified tags is the
// marked entries: marking a value just set costs no search and no allocation, and a mark can
// never outlive its value.
//
// The values themselves live in the bag's ValueSlots. Iterators and references are invalidated by any insertion or erasure. Not thread-safe: the
// bag's lock guards it. Failures: insertions throw std::bad_alloc and then leave the map as
// it was.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "expert/objmodel/PropertyValue.h"
#include "expert/objmodel/ValueSlots.h"
#include "zuvisa/PropertyBag.h"

class TagValueMap {
 public:
  // `second` is owned by the map: made in its slots, released when erased or replaced.
  // `modified` is the bag's mark on the tag.
  struct Entry {
    PropertyTag first;
    bool modified;
    CvqPropertyValue* second;
  };
  using iterator = std::vector<Entry>::iterator;
  using const_iterator = std::vector<Entry>::const_iterator;

  // Room for a whole item, so a fill never grows the array.
  static constexpr size_t kItemCapacity = ValueSlots::kSlots;

  // The values of the map are made in, and given back to, `slots`, which outlives it.
  explicit TagValueMap(ValueSlots& slots) : slots_(slots) {}
  ~TagValueMap() { clear(); }
  TagValueMap(const TagValueMap&) = delete;
  TagValueMap& operator=(const TagValueMap&) = delete;

  iterator begin() { return entries_.begin(); }
  iterator end() { return entries_.end(); }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }
  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

  // The first entry whose tag is not below `tag`.
  iterator lower_bound(PropertyTag tag) {
    return std::lower_bound(entries_.begin(), entries_.end(), tag, TagBelow);
  }
  const_iterator lower_bound(PropertyTag tag) const {
    return std::lower_bound(entries_.begin(), entries_.end(), tag, TagBelow);
  }
  iterator find(PropertyTag tag) {
    const iterator at = lower_bound(tag);
    return at != end() && at->first == tag ? at : end();
  }
  const_iterator find(PropertyTag tag) const {
    const const_iterator at = lower_bound(tag);
    return at != end() && at->first == tag ? at : end();
  }
  size_t count(PropertyTag tag) const { return find(tag) != end() ? 1 : 0; }

  // REQUIRES: `at` is lower_bound(tag) and holds another tag (or is end()); `value` comes
  // from this map's slots.
  iterator emplace_hint(iterator at, PropertyTag tag, ValuePtr value) {
    if (entries_.capacity() == 0) {
      const ptrdiff_t offset = at - entries_.begin();
      entries_.reserve(kItemCapacity);
      at = entries_.begin() + offset;
    }
    const iterator placed = entries_.insert(at, Entry{tag, false, value.get()});
    value.release();  // now the map's
    return placed;
  }

  // Sets the value of `tag`, replacing (and releasing) one already there.
  void assign(PropertyTag tag, ValuePtr value) {
    const iterator at = lower_bound(tag);
    if (at != end() && at->first == tag) {
      slots_.Release(at->second);
      at->second = value.release();
    } else {
      emplace_hint(at, tag, std::move(value));
    }
  }

  iterator erase(iterator at) {
    if (at->modified) --marked_;
    slots_.Release(at->second);
    return entries_.erase(at);
  }
  void clear() {
    for (Entry& entry : entries_) slots_.Release(entry.second);
    entries_.clear();
    marked_ = 0;
  }
  // Releases this map's values and takes over those of `other`, which is left empty.
  // REQUIRES: this map's slots can release other's values (they were made on the heap, as
  // by ValueSlots::Room::kHeapOnly, or in this map's slots).
  void ReplaceWith(TagValueMap& other) noexcept {
    clear();
    entries_.swap(other.entries_);
    std::swap(marked_, other.marked_);
  }

  // Marks: a subset of the tags present, since a mark lives on its value's entry.
  void Mark(iterator at) {
    if (!at->modified) ++marked_;
    at->modified = true;
  }
  // False when the entry had no mark.
  bool Unmark(iterator at) {
    if (!at->modified) return false;
    at->modified = false;
    --marked_;
    return true;
  }
  void UnmarkAll() {
    for (Entry& entry : entries_) entry.modified = false;
    marked_ = 0;
  }
  size_t marked() const { return marked_; }

 private:
  static bool TagBelow(const Entry& entry, PropertyTag tag) { return entry.first < tag; }

  ValueSlots& slots_;
  std::vector<Entry> entries_;  // ascending tags; trivially moved when an insertion shifts them
  size_t marked_ = 0;           // entries with `modified` set
};
