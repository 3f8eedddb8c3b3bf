/*
 * Looks up small code tables by a linear scan, from code to word or back. The first matching row
 * wins, so row order decides between duplicates.
 */
#include "rules/CodeWords.h"

namespace zu::rules {

const char* WordOf(CodeWords words, int64_t code) {
  for (const CodeWord* w = words.begin; w != words.end; ++w) {
    if (w->code == code) return w->word;
  }
  return nullptr;
}

const char* WordOfCodeText(CodeWords words, std::string_view text) {
  for (const CodeWord* w = words.begin; w != words.end; ++w) {
    // Formatting each code, rather than parsing the text, keeps the match exact: "+1" or " 1"
    // never equals "1".
    if (text == std::to_string(w->code)) return w->word;
  }
  return nullptr;
}

std::optional<int64_t> CodeOf(CodeWords words, std::string_view word) {
  for (const CodeWord* w = words.begin; w != words.end; ++w) {
    if (word == w->word) return w->code;
  }
  return std::nullopt;
}

std::vector<std::string> WordList(CodeWords words) {
  std::vector<std::string> list;
  for (const CodeWord* w = words.begin; w != words.end; ++w) list.emplace_back(w->word);
  return list;
}

}  // namespace zu::rules
