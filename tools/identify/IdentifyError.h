// IdentifyError: every failure of zu-identify's own (the VISA library cannot list the
// resources, the list of recorded names cannot be replaced). The message names what failed
// and why; the tool prints it after "zu-identify: " with the exit status its step stands for
// (IdentifyTool.cpp). Failures of the cache file itself come from the cache layer.
#pragma once

#include <stdexcept>
#include <string>

namespace identify {

class IdentifyError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws IdentifyError "PATH: WHAT: <the system's words for `error`>".
[[noreturn]] void ThrowFileFailure(const std::string& path, const std::string& what, int error);

}  // namespace identify
