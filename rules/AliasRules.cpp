/*
 * Each check is one pass over the characters. The two word checks test the length first, so an
 * overlong alias is refused before any character is read.
 */
#include "rules/AliasRules.h"

#include <cwctype>

namespace zu::rules {

namespace {
// Written as ranges because std::isalnum follows the locale and is undefined for negative char
// values, which bytes from 0x80 up can be.
bool IsAsciiLetterOrDigit(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}
}  // namespace

bool IsDelimiterFreeAlias(std::string_view text) {
  return text.find_first_of(" :'\"") == std::string_view::npos;
}

bool IsQuotableAliasRecord(std::string_view alias, std::string_view name) {
  return !alias.empty() && !name.empty() && alias.find('\'') == std::string_view::npos &&
         name.find('\'') == std::string_view::npos;
}

bool IsWideWordAlias(std::wstring_view alias) {
  if (alias.size() > kMaxAliasWordLength) return false;
  for (wchar_t c : alias) {
    if (!std::iswalnum(static_cast<wint_t>(c)) && c != L'-' && c != L'_') return false;
  }
  return true;
}

bool IsAsciiWordAlias(std::string_view alias) {
  if (alias.size() > kMaxAliasWordLength) return false;
  for (char c : alias) {
    if (!IsAsciiLetterOrDigit(c) && c != '-' && c != '_') return false;
  }
  return true;
}

}  // namespace zu::rules
