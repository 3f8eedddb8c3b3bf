// The VISA library that the plug-in is linked with, for the commands that talk to an
// instrument rather than to the expert: the kit's loader (kit/VisaLibrary.h), whose load
// failures the host reports as HostError. One VisaLibrary per process run, used from the
// main thread.
#pragma once

#include <memory>
#include <string>

#include "kit/VisaLibrary.h"

namespace visasys {

using kit::ViAttr;
using kit::ViAttrState;
using kit::ViObject;
using kit::ViSession;
using kit::ViStatus;
using kit::VisaSession;
namespace visa = kit::visa;

class VisaLibrary : public kit::VisaLibrary {
 public:
  // Loads the plug-in at `pluginPath` and finds the VISA functions among its dependencies.
  // Throws HostError (kExitPlugin) when it cannot be loaded or a function is missing.
  static std::unique_ptr<VisaLibrary> Load(const std::string& pluginPath);

 private:
  explicit VisaLibrary(const std::string& pluginPath);
};

}  // namespace visasys
