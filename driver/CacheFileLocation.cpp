/*
 * Fetches the path through the replaceable location table into a fixed buffer, and turns a failed
 * or empty answer into an exception.
 */
#include "driver/CacheFileLocation.h"

#include <cstdint>
#include <stdexcept>

#include "config/VisaLocations.h"
#include "foundation/visa/VisaLibrary.h"

namespace zu::driver {

std::string CacheFilePath() {
  char buffer[kVisaBufferSize] = {};
  const int32_t status = visacfg::Locations().visaResourceIdPath(buffer);
  // Ends the text even if the callee filled the whole buffer.
  buffer[sizeof buffer - 1] = '\0';
  if (status < 0 || buffer[0] == '\0') {
    throw std::runtime_error("the VISA library names no resource identification cache file");
  }
  return buffer;
}

}  // namespace zu::driver
