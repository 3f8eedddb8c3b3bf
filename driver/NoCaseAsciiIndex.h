// A hash index of names under the ASCII rule of rules/CaseRules.h: keys are views of the
// texts as they are (no upper-cased copy per key), hashed and compared with a-z folded to
// A-Z, so two names are one key exactly when their ToUpperAscii forms are equal.
//
// The viewed texts must outlive the index's use of them. Pure value types; one thread at a
// time per index, as for any std::unordered_map.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_map>

#include "rules/CaseRules.h"

namespace zu::driver {

struct NoCaseAsciiHash {
  // Not noexcept on purpose: libstdc++ then keeps each node's hash beside it, so a bucket's
  // walk does not hash again the names it passes (texts in a large table, far apart).
  size_t operator()(std::string_view text) const {
    // FNV-1a over the folded bytes.
    uint64_t h = 1469598103934665603ull;
    for (char c : text) {
      h ^= static_cast<unsigned char>(zu::rules::UpperAscii(c));
      h *= 1099511628211ull;
    }
    return static_cast<size_t>(h);
  }
};

struct NoCaseAsciiEqual {
  bool operator()(std::string_view a, std::string_view b) const noexcept {
    return zu::rules::EqualNoCaseAscii(a, b);
  }
};

template <typename Value>
using NoCaseAsciiIndex =
    std::unordered_map<std::string_view, Value, NoCaseAsciiHash, NoCaseAsciiEqual>;

}  // namespace zu::driver
