// Text helpers shared by the driver's source files: ASCII case folding (resource names and
// aliases compare without regard to ASCII case everywhere), the resource-class bits of a
// name, and copies into the store's fixed text fields.
//
// Pure functions; safe from any thread. Failures: std::bad_alloc only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zu::driver {

// Resource-class bits of an item name (the word after its last ':').
inline constexpr uint32_t kClassInstr = 1;
inline constexpr uint32_t kClassBackplane = 2;
inline constexpr uint32_t kClassSocket = 32;
inline constexpr uint32_t kClassRaw = 64;
// The classes that become items.
inline constexpr uint32_t kItemClassMask = kClassInstr | kClassBackplane | kClassSocket | kClassRaw;

std::string UpperAscii(const std::string& text);
bool EqualNoCase(const std::string& a, const std::string& b);

// The resource-class bit of a narrow name (0 for "visa://" names, names without ':' and
// unknown words).
uint32_t ClassBitsOf(const std::string& name);

// Copies `text` into a field of `size` bytes (terminator included); false, leaving the
// field untouched, when it does not fit.
bool CopyToField(const std::string& text, char* field, size_t size);

}  // namespace zu::driver
