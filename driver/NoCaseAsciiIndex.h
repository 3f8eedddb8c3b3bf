// A hash index from names to table positions under the ASCII rule of rules/CaseRules.h:
// keys are views of the texts as they are (no upper-cased copy per key), hashed and
// compared with a-z folded to A-Z, so two names are one key exactly when their
// ToUpperAscii forms are equal. The first value given for a key stays.
//
// Open addressing in one array of slots, built once per read of the table: a table of
// 100,000 entries is indexed twice per change, and a node per key would be 200,000
// allocations each time.
//
// The viewed texts must outlive the index's use of them. A value type; one thread at a
// time per index.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "rules/CaseRules.h"

namespace zu::driver {

class NoCaseAsciiIndex {
 public:
  // Room for `keys` keys without growing.
  void reserve(size_t keys) {
    if (keys <= capacity_) return;
    Rehash(keys);
  }

  // Adds key -> value unless the key is there already; true when added.
  bool emplace(std::string_view key, int32_t value) {
    if (keys_.size() + 1 > capacity_) Rehash(capacity_ == 0 ? 8 : capacity_ * 2);
    const uint32_t hash = Hash(key);
    size_t slot = hash & mask_;
    while (slots_[slot].used) {
      if (slots_[slot].hash == hash && Same(keys_[slots_[slot].key], key)) return false;
      slot = (slot + 1) & mask_;
    }
    slots_[slot] = Slot{hash, static_cast<uint32_t>(keys_.size()), true};
    keys_.push_back(key);
    values_.push_back(value);
    return true;
  }

  // The value of the key, or null.
  const int32_t* find(std::string_view key) const {
    if (keys_.empty()) return nullptr;
    const uint32_t hash = Hash(key);
    for (size_t slot = hash & mask_; slots_[slot].used; slot = (slot + 1) & mask_) {
      if (slots_[slot].hash == hash && Same(keys_[slots_[slot].key], key)) {
        return &values_[slots_[slot].key];
      }
    }
    return nullptr;
  }

  bool contains(std::string_view key) const { return find(key) != nullptr; }
  size_t size() const { return keys_.size(); }

  void clear() {
    slots_.clear();
    keys_.clear();
    values_.clear();
    capacity_ = 0;
    mask_ = 0;
  }

  void swap(NoCaseAsciiIndex& other) noexcept {
    slots_.swap(other.slots_);
    keys_.swap(other.keys_);
    values_.swap(other.values_);
    std::swap(capacity_, other.capacity_);
    std::swap(mask_, other.mask_);
  }

 private:
  struct Slot {
    uint32_t hash = 0;
    uint32_t key = 0;  // position in keys_ and values_
    bool used = false;
  };

  static uint32_t Hash(std::string_view text) {
    // FNV-1a over the folded bytes, folded again to 32 bits.
    uint64_t h = 1469598103934665603ull;
    for (char c : text) {
      h ^= static_cast<unsigned char>(zu::rules::UpperAscii(c));
      h *= 1099511628211ull;
    }
    return static_cast<uint32_t>(h ^ (h >> 32));
  }

  static bool Same(std::string_view a, std::string_view b) {
    return zu::rules::EqualNoCaseAscii(a, b);
  }

  // At most half the slots are used, so a probe ends soon.
  void Rehash(size_t keys) {
    size_t size = 16;
    while (size < keys * 2) size *= 2;
    std::vector<Slot> slots(size);
    const size_t mask = size - 1;
    for (const Slot& old : slots_) {
      if (!old.used) continue;
      size_t slot = old.hash & mask;
      while (slots[slot].used) slot = (slot + 1) & mask;
      slots[slot] = old;
    }
    slots_.swap(slots);
    mask_ = mask;
    capacity_ = size / 2;
    keys_.reserve(capacity_);
    values_.reserve(capacity_);
  }

  std::vector<Slot> slots_;
  std::vector<std::string_view> keys_;
  std::vector<int32_t> values_;
  size_t capacity_ = 0;  // keys that fit before the slots grow
  size_t mask_ = 0;
};

}  // namespace zu::driver
