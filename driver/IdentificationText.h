// Rules that turn identification texts reported by instruments into item properties.
//
// Pure functions on narrow text; safe from any thread. Failures: std::bad_alloc only.
#pragma once

#include <cstdint>
#include <string>

namespace zu::driver {

// The number in a model name: the first run of decimal digits, provided no further digit
// follows it ("34401A" -> 34401, "DSO-1204" -> 1204). A name with no digit, or with a second
// number ("E5071C rev 2"), gives 0; so does a number too large for 32 bits, which is no
// model number either.
uint32_t ModelNumberFromName(const std::string& modelName);

// A short hexadecimal serial number (1 to 7 hexadecimal digits) padded with leading zeros
// to 8 digits ("1A2B" -> "00001A2B"); every other text is returned unchanged.
std::string NormaliseSerialNumber(const std::string& serial);

}  // namespace zu::driver
