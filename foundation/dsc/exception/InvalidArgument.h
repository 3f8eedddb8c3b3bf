// InvalidArgument: thrown by the foundation library when a caller passes a value outside the
// range an operation accepts (for example a thread priority level above 8). The text names the
// operation and the value. Derives from std::invalid_argument, so callers at the host boundary
// that catch std::exception turn it into E_FAIL.
#pragma once

#include <stdexcept>
#include <string>

namespace zu::dsc::exception {

class InvalidArgument : public std::invalid_argument {
 public:
  explicit InvalidArgument(const std::string& what) : std::invalid_argument(what) {}
};

}  // namespace zu::dsc::exception
