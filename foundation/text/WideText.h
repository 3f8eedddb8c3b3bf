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

namespace zu::dsc {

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

}  // namespace zu::dsc
