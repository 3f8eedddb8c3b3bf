// Where the resource identification cache file lies, as the VISA library says
// (visaResourceIdPath, through config/VisaLocations so that a test can point it elsewhere).
// The expert starts its cache on that file; it asks the driver, which reaches the
// configuration layer for it.
//
// Thread-safety: safe from any thread (config/VisaLocations).
#pragma once

#include <string>

namespace zu::driver {

// The cache file's path. Throws std::runtime_error when the library names none (it fails, or
// answers an empty path).
std::string CacheFilePath();

}  // namespace zu::driver
