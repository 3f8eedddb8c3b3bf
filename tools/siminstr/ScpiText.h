// The letter case and blanks of SCPI messages as the simulated instruments compare them:
// their own rules, not the system's (rules/), since they play devices made elsewhere and a
// fault in the system's rules must not hide in the instruments they are tested with.
#pragma once
#include <string>

namespace siminstr {

// text without leading and trailing white space.
std::string Trimmed(const std::string& text);
// text with ASCII letters in upper case.
std::string Upper(std::string text);

}  // namespace siminstr
