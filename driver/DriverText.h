// Text helpers shared by the driver's source files: the text rules it uses (resource names
// and aliases compare without regard to ASCII case everywhere; aliases it writes are ASCII
// words), the resource-class bits of a name, and copies into the store's fixed text fields.
//
// Pure functions; safe from any thread. Failures: std::bad_alloc only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "rules/AliasRules.h"
#include "rules/CaseRules.h"

namespace zu::driver {

// Resource-class bits of an item name (the word after its last ':').
inline constexpr uint32_t kClassInstr = 1;
inline constexpr uint32_t kClassBackplane = 2;
inline constexpr uint32_t kClassSocket = 32;
inline constexpr uint32_t kClassRaw = 64;
// The classes that become items.
inline constexpr uint32_t kItemClassMask = kClassInstr | kClassBackplane | kClassSocket | kClassRaw;

// The rules of foundation/text that the driver applies to names and aliases.
using zu::text::EqualNoCaseAscii;
using zu::text::IsAsciiWordAlias;
using zu::text::ToUpperAscii;

// The resource-class bit of a narrow name (0 for "visa://" names, names without ':' and
// unknown words).
uint32_t ClassBitsOf(const std::string& name);

// Copies `text` into a field of `size` bytes (terminator included); false, leaving the
// field untouched, when it does not fit.
bool CopyToField(const std::string& text, char* field, size_t size);

}  // namespace zu::driver
