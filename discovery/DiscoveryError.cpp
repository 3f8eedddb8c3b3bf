/*
 * Words a failed system call as its name and its errno text.
 */
#include "discovery/DiscoveryError.h"

#include "kit/ErrnoText.h"

namespace zu::discovery {

std::string SystemCallProblem(const std::string& call, int error) { return call + ": " + kit::ErrnoText(error); }

}  // namespace zu::discovery
