// The rules for alias texts, side by side. They differ on purpose: each guards another door,
// from the most to the least permissive.
//
//   IsDelimiterFreeAlias   what the resource-name grammar takes for an alias: no character
//                          that separates or quotes the fields of a name. Says nothing of
//                          length or letters.
//   IsQuotableAliasRecord  what the configuration file can store: an alias record is written
//                          'alias','name' and read back up to the next apostrophe, so both
//                          fields must be non-empty and free of apostrophes. The store accepts
//                          every such record, also those other programs wrote.
//   IsWideWordAlias        what the expert accepts from the host, in wide text: at most 80
//                          letters and digits (iswalnum, so the host's locale decides about
//                          letters beyond ASCII), '-' and '_'.
//   IsAsciiWordAlias       what the driver lets into the file: the same words in ASCII only,
//                          so that no locale and no multi-byte character reaches a record.
//
// Pure functions; safe from any thread; nothing allocates.
#pragma once

#include <cstddef>
#include <string_view>

namespace zu::rules {

// The longest alias that the expert and the driver accept.
inline constexpr size_t kMaxAliasWordLength = 80;

// True when `text` holds no blank, colon, apostrophe or double quote (the empty text too).
bool IsDelimiterFreeAlias(std::string_view text);

// True when `alias` and `name` are both non-empty and neither holds an apostrophe.
bool IsQuotableAliasRecord(std::string_view alias, std::string_view name);

// True when `alias` has at most 80 characters, each iswalnum, '-' or '_' (empty allowed).
bool IsWideWordAlias(std::wstring_view alias);

// True when `alias` has at most 80 characters, each an ASCII letter or digit, '-' or '_'
// (empty allowed).
bool IsAsciiWordAlias(std::string_view alias);

}  // namespace zu::rules

// The plug-in's names for these rules.
namespace zu::text {
using zu::rules::kMaxAliasWordLength;
using zu::rules::IsDelimiterFreeAlias;
using zu::rules::IsQuotableAliasRecord;
using zu::rules::IsWideWordAlias;
using zu::rules::IsAsciiWordAlias;
}  // namespace zu::text
