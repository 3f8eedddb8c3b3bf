// The ways this system compares text without regard to letter case. There are three rules,
// not one, because each serves texts of another origin, and the stored and shown forms rely
// on the rule that made them:
//
//   ASCII        Resource names, aliases and the configuration file's words ("True", "Inf",
//                server names). Only the letters a-z and A-Z fold, whatever the process's
//                locale says: a name means the same on every machine. UTF-8 bytes of other
//                letters compare as they are.
//   towupper     Wide names as the host sees them: the driver's set of found resources and
//                the expert's merge of the cache's names into the driver's. Each character
//                is upper-cased by towupper, so the locale the host runs in decides about
//                letters beyond ASCII (in the "C" locale that is ASCII alone); ASCII letters
//                fold as a-z to A-Z in every locale (and without a call per character). The expert's
//                own name, which the host may write in any case, is matched the other way
//                round: towlower of the text against the lower-case name.
//   strcasecmp   The identification cache's sets and maps of narrow names, and so the order
//                in which the cache and its tool list them. strcasecmp folds to lower case
//                ('_' sorts before the letters, not after them as under towupper) and
//                follows the locale for single-byte letters.
//
// All are pure functions; safe from any thread. Nothing here allocates except ToUpperAscii
// and ToLowerAscii (std::bad_alloc).
#pragma once

#include <strings.h>

#include <cstddef>
#include <cstdint>
#include <cwctype>
#include <string>
#include <string_view>

namespace zu::rules {

// --- ASCII ------------------------------------------------------------------------------

constexpr char UpperAscii(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// `text` with its ASCII letters upper-cased: the key under which a name is indexed.
inline std::string ToUpperAscii(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = UpperAscii(c);
  return upper;
}

// `text` with its ASCII letters lower-cased: the form in which the console compares the
// words of HTTP (schemes, host names, media types, which the protocol writes in lower case).
inline std::string ToLowerAscii(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  return lower;
}

// Same length, and equal character by character after UpperAscii.
constexpr bool EqualNoCaseAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  }
  return true;
}

// --- towupper ---------------------------------------------------------------------------

// The upper case of one wide character under this rule.
inline wint_t UpperWide(wchar_t c) {
  if (static_cast<uint32_t>(c) < 0x80) {
    return c >= L'a' && c <= L'z' ? static_cast<wint_t>(c - (L'a' - L'A')) : static_cast<wint_t>(c);
  }
  return std::towupper(static_cast<wint_t>(c));
}

// Same length, and equal character by character after UpperWide.
inline bool EqualNoCaseWide(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (UpperWide(a[i]) != UpperWide(b[i])) return false;
  }
  return true;
}

// `text` with UpperWide applied to each character: two texts are EqualNoCaseWide exactly when
// their keys are equal, and keys compare as LessNoCaseWide orders the texts (for hashed and
// ordered look-ups that fold each name once).
inline std::wstring KeyNoCaseWide(std::wstring_view text) {
  std::wstring key(text);
  for (wchar_t& c : key) c = static_cast<wchar_t>(UpperWide(c));
  return key;
}

// Lexicographic order of the UpperWide of each character; names equal under
// EqualNoCaseWide are one key.
struct LessNoCaseWide {
  bool operator()(std::wstring_view a, std::wstring_view b) const {
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
      const wint_t x = UpperWide(a[i]);
      const wint_t y = UpperWide(b[i]);
      if (x != y) return x < y;
    }
    return a.size() < b.size();
  }
};

// `text` is `lower` written in any case: each character of `text`, lowered by towlower, is
// the character of `lower`. REQUIRES: `lower` is in lower case already. Not EqualNoCaseWide:
// a character that only lowers to one of `lower` (KELVIN SIGN to 'k') matches here.
inline bool MatchesLowerCaseWide(std::wstring_view text, std::wstring_view lower) {
  if (text.size() != lower.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (std::towlower(static_cast<wint_t>(text[i])) != static_cast<wint_t>(lower[i])) return false;
  }
  return true;
}

// --- strcasecmp -------------------------------------------------------------------------

// strcasecmp order of narrow names (up to the first NUL of each).
struct LessStrcasecmp {
  bool operator()(const std::string& a, const std::string& b) const {
    return ::strcasecmp(a.c_str(), b.c_str()) < 0;
  }
};

}  // namespace zu::rules

// The plug-in's names for these rules.
namespace zu::text {
using zu::rules::UpperAscii;
using zu::rules::ToUpperAscii;
using zu::rules::EqualNoCaseAscii;
using zu::rules::UpperWide;
using zu::rules::EqualNoCaseWide;
using zu::rules::KeyNoCaseWide;
using zu::rules::LessNoCaseWide;
using zu::rules::MatchesLowerCaseWide;
using zu::rules::LessStrcasecmp;
}  // namespace zu::text
