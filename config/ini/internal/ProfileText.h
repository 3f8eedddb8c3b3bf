// Text conversions of the INI engine: the escape form of stored texts and the number
// syntaxes of the typed getters and setters. Locale-independent; pure functions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace profile {

// Tab \t, newline \n, double quote \", backslash \\, other control characters \xHH.
std::string EscapeText(std::string_view text);
// Inverse of EscapeText; a backslash before any other character gives that character and
// a lone backslash at the end stays.
std::string UnescapeText(std::string_view text);

// The getters' syntaxes (see ProfileDocument.h); false when the text does not match.
bool ParseUnsigned(std::string_view text, uint32_t* value);
bool ParseInt(std::string_view text, int32_t* value);
bool ParseDouble(std::string_view text, double* value);
bool ParseBool(std::string_view text, int32_t* value);

std::string FormatDouble(double value);  // as printf "%.14e" in the C locale

}  // namespace profile
