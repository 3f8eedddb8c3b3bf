// Paths come from the environment so tests and the demo can point the library anywhere.
#include <cstdlib>
#include <cstring>

#include "simvisa/SimVisaExports.h"

namespace {
// buffer must have room for 256 bytes. A path of 255 characters fits with its terminator; one of
// 256 is refused with -1 and an empty string, not cut short.
int32_t CopyPath(char* buffer, const char* variable, const char* fallback) {
  if (buffer == nullptr) return -1;
  const char* value = std::getenv(variable);
  // A variable that is set but empty counts as unset.
  if (value == nullptr || *value == '\0') value = fallback;
  size_t len = std::strlen(value);
  if (len >= 256) {
    buffer[0] = '\0';
    return -1;
  }
  std::memcpy(buffer, value, len + 1);
  return 0;
}
}  // namespace

extern "C" {
int32_t visaConfigIniPath(char* buffer) {
  return CopyPath(buffer, "SIMVISA_CONFIG_INI", "/etc/visa/visaconf.ini");
}
int32_t visaFrameworkPath(char* buffer) {
  return CopyPath(buffer, "SIMVISA_FRAMEWORK_DIR", "/usr/share/visa");
}
int32_t visaResourceIdPath(char* buffer) {
  return CopyPath(buffer, "SIMVISA_RSRCID_PATH", "/var/lib/visa/rsrcid.xml");
}
}
