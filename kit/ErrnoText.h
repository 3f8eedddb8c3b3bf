// ErrnoText: the one place where the programs turn an errno into words.
//
// Thread-safe (strerror_r into a buffer of the caller's own), unlike strerror.
#pragma once

#include <string>

namespace kit {

// "No space left on device" for ENOSPC; "Unknown error N" for a number the C library does not
// know.
std::string ErrnoText(int error);

}  // namespace kit
