#include "tools/rsrcid/VisaCachePath.h"

#include <cstdint>

#include "kit/PluginLibrary.h"
#include "tools/rsrcid/RsrcIdError.h"

namespace {

// Location functions fill a buffer of this many bytes.
constexpr size_t kVisaBufferSize = 256;

}  // namespace

std::string VisaCacheFilePath(const std::string& pluginPath) {
  const kit::PluginLibrary plugin(pluginPath);
  const auto visaResourceIdPath = reinterpret_cast<int32_t (*)(char*)>(plugin.Require("visaResourceIdPath"));
  char buffer[kVisaBufferSize] = {};
  const int32_t status = visaResourceIdPath(buffer);
  buffer[sizeof buffer - 1] = '\0';
  if (status < 0 || buffer[0] == '\0') {
    throw RsrcIdError("the VISA library of the plug-in " + pluginPath +
                             " names no resource identification cache file (status " +
                             std::to_string(status) + "); give the file with --file");
  }
  return buffer;
}
