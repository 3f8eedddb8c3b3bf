// A table of coded values and the words that name them (parity 1 is "odd"): the form of the
// serial words and the kind words, looked up both ways.
//
// Tables are static and constant: safe from any thread; nothing here allocates but WordList.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zu::rules {

struct CodeWord {
  int64_t code;
  const char* word;
};

// A view of a static table of CodeWord, in the order people read them.
struct CodeWords {
  const CodeWord* begin;
  const CodeWord* end;

  template <size_t N>
  static constexpr CodeWords Of(const CodeWord (&words)[N]) {
    return {words, words + N};
  }
};

// The word of `code`, or null.
const char* WordOf(CodeWords words, int64_t code);
// The word of the code written in decimal as `text` ("1" is "odd", "01" is no code), or null.
const char* WordOfCodeText(CodeWords words, std::string_view text);
// The code named `word` (exact), or nothing.
std::optional<int64_t> CodeOf(CodeWords words, std::string_view word);
// The words, in order: for an option's list of accepted values.
std::vector<std::string> WordList(CodeWords words);

}  // namespace zu::rules
