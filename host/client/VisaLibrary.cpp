/*
 * Names the seven VISA functions the host needs and turns the kit's load failure into a HostError
 * with the plug-in exit code.
 */
#include "host/client/VisaLibrary.h"

#include "host/client/Errors.h"

namespace visasys {

VisaLibrary::VisaLibrary(const std::string& pluginPath)
    : kit::VisaLibrary(pluginPath, {"viOpenDefaultRM", "viOpen", "viClose", "viGetAttribute", "viSetAttribute",
                                    "viWrite", "viRead"}) {}

std::unique_ptr<VisaLibrary> VisaLibrary::Load(const std::string& pluginPath) {
  try {
    // Plain new, because std::make_unique cannot reach the private constructor.
    return std::unique_ptr<VisaLibrary>(new VisaLibrary(pluginPath));
  } catch (const kit::PluginLoadError& failure) {
    throw HostError(kExitPlugin, failure.message(), failure.reason());
  }
}

}  // namespace visasys
