// WideText: conversion between UTF-8 (narrow) and wide text.
//
// wchar_t holds one Unicode code point (32 bits on every target of this project). Narrow text
// is UTF-8. Input that is not valid (broken or overlong UTF-8 sequences, surrogates, values
// above U+10FFFF) is never rejected or trusted: each bad byte or wide character becomes
// U+FFFD (REPLACEMENT CHARACTER) and conversion goes on. A null pointer converts to "".
//
// Thread-safety: pure functions, safe from any thread. Failures: std::bad_alloc only.
#pragma once

#include <cstddef>
#include <string>

namespace zu::rules {

// Wide text to UTF-8.
std::string Narrow(const std::wstring& wide);
std::string Narrow(const wchar_t* wide);
std::string Narrow(const wchar_t* wide, size_t length);

// UTF-8 to wide text.
std::wstring Widen(const std::string& narrow);
std::wstring Widen(const char* narrow);
// Writes the wide form of narrow[0, size) to `out`, which has room for `size` characters (a
// sequence never gives more characters than it has bytes), without a terminator. Returns the
// number of characters written.
size_t WidenInto(const char* narrow, size_t size, wchar_t* out);

// The pieces both conversions are made of, for a program that walks text itself.
// Appends the UTF-8 form of `c`; a value that is no Unicode scalar value becomes U+FFFD.
void AppendUtf8(std::string& out, char32_t c);
// The code point of the UTF-8 sequence at text[i], advancing `i` past it. REQUIRES: i < size.
// A malformed sequence (see above) yields U+FFFD and advances `i` by one byte only.
char32_t DecodeUtf8(const char* text, size_t size, size_t& i);
// Whether text[0, size) is UTF-8 throughout: no sequence in it is malformed as above.
bool IsValidUtf8(const char* text, size_t size);

}  // namespace zu::rules

// The plug-in's names for these rules.
namespace zu::dsc {
using zu::rules::AppendUtf8;
using zu::rules::DecodeUtf8;
using zu::rules::IsValidUtf8;
using zu::rules::Narrow;
using zu::rules::Widen;
using zu::rules::WidenInto;
}  // namespace zu::dsc
