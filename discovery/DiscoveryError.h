// The two forms a failure of discovery takes.
//
// - DiscoveryError: a request discovery cannot carry out as asked (an interface that is not
//   there, no list of interfaces at all); thrown, and the message names it.
// - What went wrong with one peer or service (a socket that could not be opened, a connect
//   refused, an answer cut short) never stops a run: it is a problem in words, carried back
//   by the call that met it and listed among the report's notes. SystemCallProblem is the one
//   place where a failed system call becomes such words.
#pragma once

#include <stdexcept>
#include <string>

namespace zu::discovery {

class DiscoveryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "connect: Connection refused" for ("connect", ECONNREFUSED).
std::string SystemCallProblem(const std::string& call, int error);

}  // namespace zu::discovery
