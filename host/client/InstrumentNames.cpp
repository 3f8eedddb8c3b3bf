/*
 * Gathers instrument names from two sources, the VISA library's own search and its configuration
 * file, and joins them by resource name without regard to letter case. A source that fails adds
 * nothing and raises no error here. NamesInstrument asks the joined list, while
 * ConfiguredResourceNamed reads the file alone, so it can name an instrument that the search does
 * not find.
 */
#include "host/client/InstrumentNames.h"

#include <strings.h>

#include <fstream>
#include <sstream>

#include "host/client/ConfigDiff.h"

namespace visasys {

namespace {

void FindResources(const kit::VisaLibrary& visa, const char* expression, std::vector<InstrumentName>& names) {
  if (visa.viFindRsrc == nullptr || visa.viFindNext == nullptr) return;
  kit::VisaSession rm(visa);
  if (visa.viOpenDefaultRM(rm.Put()) < 0) return;
  // Destroyed before `rm`, so the find list closes while its resource manager is still open.
  kit::VisaSession list(visa);
  uint32_t count = 0;
  char name[kit::visa::kBufferLength] = {};
  if (visa.viFindRsrc(rm.get(), expression, list.Put(), &count, name) < 0) return;
  for (uint32_t i = 0; i < count; ++i) {
    // viFindRsrc has already put the first match in `name`, so for a count of 3 viFindNext runs
    // twice; a failure midway keeps the names found so far.
    if (i > 0 && visa.viFindNext(list.get(), name) < 0) break;
    name[sizeof name - 1] = '\0';
    names.push_back({name, {}});
  }
}

// The configuration file the library names, as text; "" when it names none or it cannot be read.
std::string ConfigFileText(const kit::VisaLibrary& visa) {
  const std::string path = visa.ConfigFilePath();
  if (path.empty()) return {};
  std::ifstream file(path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace

std::vector<InstrumentName> ListInstrumentNames(const kit::VisaLibrary& visa) {
  std::vector<InstrumentName> names;
  FindResources(visa, "?*::INSTR", names);
  FindResources(visa, "?*::SOCKET", names);
  for (const auto& [alias, resource] : ReadConfigView(ConfigFileText(visa)).aliases) {
    InstrumentName* owner = nullptr;
    for (InstrumentName& name : names) {
      if (strcasecmp(name.resource.c_str(), resource.c_str()) == 0) owner = &name;
    }
    // Only an alias names this resource, so it gets an entry of its own. `owner` is looked up
    // afresh for each alias, because emplace_back may move the elements.
    if (owner == nullptr) owner = &names.emplace_back(InstrumentName{resource, {}});
    owner->aliases.push_back(alias);
  }
  return names;
}

bool NamesInstrument(const kit::VisaLibrary& visa, const std::string& text) {
  for (const InstrumentName& name : ListInstrumentNames(visa)) {
    if (strcasecmp(name.resource.c_str(), text.c_str()) == 0) return true;
    for (const std::string& alias : name.aliases) {
      if (strcasecmp(alias.c_str(), text.c_str()) == 0) return true;
    }
  }
  return false;
}

std::string ConfiguredResourceNamed(const kit::VisaLibrary& visa, const std::string& name) {
  const ConfigView view = ReadConfigView(ConfigFileText(visa));
  // Aliases go first, so an alias wins over a configured resource of the same name.
  for (const auto& [alias, resource] : view.aliases) {
    if (strcasecmp(alias.c_str(), name.c_str()) == 0) return resource;
  }
  for (const auto& [key, resource] : view.resources) {
    if (strcasecmp(key.c_str(), name.c_str()) == 0) return resource.name;
  }
  return {};
}

}  // namespace visasys
