/*
 * Cuts one line of configuration text into views without copying, so the results are valid only as
 * long as the caller's text. ParseIniLine trims the line and lets its first character decide
 * before it looks for a separator, so "[a=b]" is a section. Quotes and piece marks stay in the
 * name and value until UnquoteIniValue and KeyPieceOf are applied to them.
 */
#include "rules/IniSyntax.h"

namespace zu::rules {

namespace {

constexpr std::string_view kBlanks = " \t\r";
constexpr std::string_view kPieceMark = " Line";
constexpr size_t kMostPieceDigits = 6;

}  // namespace

std::string_view TrimIniBlanks(std::string_view text) {
  const size_t begin = text.find_first_not_of(kBlanks);
  if (begin == std::string_view::npos) return {};
  // A non-blank exists here, so find_last_not_of cannot return npos. For " ab " the last index is
  // 2 and begin is 1, giving length 2.
  return text.substr(begin, text.find_last_not_of(kBlanks) - begin + 1);
}

IniLine ParseIniLine(std::string_view line, std::string_view separators) {
  IniLine parsed;
  line = TrimIniBlanks(line);
  if (line.empty()) return parsed;
  if (line.front() == ';') {
    parsed.kind = IniLineKind::kComment;
  } else if (line.front() == '[') {
    const size_t close = line.find(']');
    parsed.kind = close == std::string_view::npos ? IniLineKind::kUnclosedSection : IniLineKind::kSection;
    if (close != std::string_view::npos) parsed.name = TrimIniBlanks(line.substr(1, close - 1));
  } else if (const size_t separator = line.find_first_of(separators); separator != std::string_view::npos) {
    parsed.kind = IniLineKind::kKey;
    parsed.name = TrimIniBlanks(line.substr(0, separator));
    parsed.value = TrimIniBlanks(line.substr(separator + 1));
  } else {
    parsed.kind = IniLineKind::kNoKey;
  }
  return parsed;
}

std::string_view UnquoteIniValue(std::string_view value) {
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') return value.substr(1, value.size() - 2);
  return value;
}

KeyPiece KeyPieceOf(std::string_view key) {
  // The last mark counts: "A Line1 Line0002" is piece 2 of "A Line1".
  const size_t at = key.rfind(kPieceMark);
  if (at == std::string_view::npos) return {};
  const size_t digits = key.size() - at - kPieceMark.size();
  // Six digits keep number at 999999 or less, well within int.
  if (digits == 0 || digits > kMostPieceDigits) return {};
  int number = 0;
  for (char c : key.substr(at + kPieceMark.size())) {
    if (c < '0' || c > '9') return {};
    number = number * 10 + (c - '0');
  }
  return {key.substr(0, at), number};
}

}  // namespace zu::rules
