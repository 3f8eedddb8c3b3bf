// What viStatusDesc says about a status code: the standard's name and a short sentence.
// A constant table; safe from any thread.
#pragma once
#include <string>

#include "simvisa/SimVisaExports.h"

namespace simvisa {

// False when the code is not one the library knows; *text then says so.
bool DescribeStatus(ViStatus status, std::string* text);

}  // namespace simvisa
