// SimInstrError: every failure of zu-siminstr to serve a description (a description it
// cannot use, an address it may not serve, a socket, terminal or link it cannot make). The
// program prints "zu-siminstr: DESCRIPTION: " and the message, and exits 1.
#pragma once

#include <stdexcept>
#include <string>

namespace siminstr {

class SimInstrError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws SimInstrError "WHAT: <the system's words for `error`>".
[[noreturn]] void ThrowSystemFailure(const std::string& what, int error);

}  // namespace siminstr
