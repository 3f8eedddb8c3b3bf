// The instruments a session can open, by resource name and alias: what the VISA library
// finds (viFindRsrc "?*::INSTR" and "?*::SOCKET") and the aliases of the configuration file it
// names (visaConfigIniPath). For `shell`'s `list` and its completion. Failures of either
// source leave that part out: the list is a help, not a check.
#pragma once

#include <string>
#include <vector>

#include "kit/VisaLibrary.h"

namespace visasys {

struct InstrumentName {
  std::string resource;
  std::vector<std::string> aliases;
};

// In the library's order, then resources that only an alias names.
std::vector<InstrumentName> ListInstrumentNames(const kit::VisaLibrary& visa);

// Whether `text` is a resource name or alias of that list (any letter case).
bool NamesInstrument(const kit::VisaLibrary& visa, const std::string& text);

// The resource the configuration file holds under `name` (a configured resource, or the one
// an alias names); "" when it names none. For an open that found nothing: a configured
// instrument that is switched off is no unknown name.
std::string ConfiguredResourceNamed(const kit::VisaLibrary& visa, const std::string& name);

}  // namespace visasys
