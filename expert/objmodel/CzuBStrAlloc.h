// Allocation routines for CzuBStr values (layout in zuvisa/BStr.h).
//
// Blocks come from malloc, so the host can free them with its own code.
// Thread-safety: safe from any thread. Failures are reported as null results (or
// std::bad_alloc where stated); the allocation seam (AllocationFaults.h) can simulate them.
#pragma once

#include <cstdint>
#include <string>

#include "zuvisa/BStr.h"

// A new block holding a copy of `text`; null for a null text. Null also when the block cannot
// be allocated or its size would not fit in 32 bits. An empty text gives a valid block of
// length 0, not null.
wchar_t* AllocBStr(const wchar_t* text) noexcept;

// A block for `length` characters. With non-null `text` the characters are copied from it;
// with null `text` the block is returned for the caller to fill (terminator included). Null
// when `length` is 0xFFFFFFFF, the size overflows 32 bits, or allocation fails.
wchar_t* AllocBStrLen(const wchar_t* text, uint32_t length) noexcept;

// Frees a whole block (from its length word); null is ignored.
void FreeBStr(wchar_t* bstr) noexcept;

// The stored length of `bstr`; 0 for null.
uint32_t BStrLen(const wchar_t* bstr) noexcept;

namespace zu::objmodel {

// A new block holding the characters of `text`.
// Throws std::bad_alloc when the block cannot be allocated.
wchar_t* AllocBStrOrThrow(const std::wstring& text);

}  // namespace zu::objmodel
