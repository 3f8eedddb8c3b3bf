/*
 * Scores a mistyped word against a list and returns the best match, or nothing when no match is
 * near enough. ClosestWord normalises both sides with Lower, gives a fixed score to words that
 * extend a candidate, and measures the rest with EditDistance.
 */
#include "cli/Suggestion.h"

#include <algorithm>
#include <cctype>

namespace zu::cli {

namespace {

// Without its leading dashes and in lower case: "--Baud" is "baud".
std::string Lower(std::string text) {
  // A text of dashes alone gives npos, so the erase empties it; ClosestWord then returns "" at
  // once.
  text.erase(0, text.find_first_not_of('-'));
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// "baud-rate" for "baud": the candidate and more after a '-'.
bool ExtendsWithPart(const std::string& word, const std::string& candidate) {
  return candidate.size() > 2 && word.size() > candidate.size() && word.compare(0, candidate.size(), candidate) == 0 &&
         word[candidate.size()] == '-';
}

}  // namespace

std::size_t EditDistance(const std::string& a, const std::string& b) {
  // Three rows of the table: the swap of neighbours looks two rows back.
  std::vector<std::size_t> before(b.size() + 1), previous(b.size() + 1), current(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) previous[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    current[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + cost});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        current[j] = std::min(current[j], before[j - 2] + 1);
      }
    }
    // The two swaps rotate the rows; what lands in `current` is stale and the next pass overwrites
    // it.
    std::swap(before, previous);
    std::swap(previous, current);
  }
  return previous[b.size()];
}

std::string ClosestWord(const std::string& word, const std::vector<std::string>& candidates) {
  const std::string lower = Lower(word);
  if (lower.empty()) return {};
  // Length 4 gives 1, length 7 gives 2, length 9 or more gives 3.
  const std::size_t limit = std::clamp<std::size_t>(lower.size() / 3, 1, 3);
  std::string best;
  std::size_t bestDistance = limit + 1;
  for (const std::string& candidate : candidates) {
    const std::string other = Lower(candidate);
    if (other == lower) continue;
    // For "baud-rate" the extension of "baud" scores 3, the limit, not its real distance of 5, so
    // it qualifies yet yields to a candidate at 1 or 2.
    const std::size_t distance = ExtendsWithPart(lower, other) ? limit : EditDistance(lower, other);
    if (distance < bestDistance) {
      best = candidate;
      bestDistance = distance;
    }
  }
  return best;
}

}  // namespace zu::cli
