#include "host/client/Plugin.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "host/client/Errors.h"
#include "kit/ErrnoText.h"
#include "kit/VisaLibrary.h"
#include "zuvisa/PluginEntry.h"

namespace visasys {

std::unique_ptr<Expert> Expert::Load(const std::string& path) {
  std::unique_ptr<Expert> expert(new Expert());
  expert->path_ = path;
  try {
    expert->library_ = std::make_unique<kit::PluginLibrary>(path);
  } catch (const kit::PluginLoadError& failure) {
    throw HostError(kExitPlugin, failure.message(), failure.reason());
  }
  void* symbol = nullptr;
  try {
    symbol = expert->library_->Require(kCreateSysApiExpertSymbol);
  } catch (const kit::PluginLoadError& failure) {
    throw HostError(kExitPlugin, "the plug-in " + path + " has no entry point " + kCreateSysApiExpertSymbol,
                    failure.reason());
  }
  auto create = reinterpret_cast<CreateSysApiExpertFunction>(symbol);
  const HRESULT created = create(expert->primary_.Put());
  if (FAILED(created) || !expert->primary_) {
    throw HostError(kExitPlugin, std::string(kCreateSysApiExpertSymbol) + " of " + path,
                    FAILED(created) ? created : E_POINTER, "no expert was created");
  }
  const HRESULT initialised = expert->primary_->Initialize();
  if (FAILED(initialised)) {
    // Files the plug-in needs are the usual reason; a missing operation is not about files.
    throw HostError(kExitPlugin, "the expert of " + path + " could not initialise", initialised,
                    initialised == E_NOTIMPL ? std::string() : expert->StartFilesDetail());
  }
  expert->initialised_ = true;
  return expert;
}

Expert::~Expert() {
  createDelete_.Reset();
  plugPlay_.Reset();
  importExport_.Reset();
  if (initialised_) primary_->Uninitialize();
  primary_.Reset();
  library_.reset();  // last: the interfaces' code is in it
}

IvqSysExpertCreateDelete* Expert::createDelete() {
  if (!createDelete_) {
    Check(QueryInto(primary(), IID_IvqSysExpertCreateDelete, &createDelete_),
          "the expert's create/delete interface");
  }
  return createDelete_.get();
}

IvqSysExpertPlugPlay* Expert::plugPlay() {
  if (!plugPlay_) {
    Check(QueryInto(primary(), IID_IvqSysExpertPlugPlay, &plugPlay_),
          "the expert's plug-and-play interface");
  }
  return plugPlay_.get();
}

IvqSysExpertImportExport* Expert::importExport() {
  if (!importExport_) {
    Check(QueryInto(primary(), IID_IvqSysExpertImportExport, &importExport_),
          "the expert's import/export interface");
  }
  return importExport_.get();
}

std::string Expert::ConfigFilePath() const {
  // The plug-in's own dependencies are searched, so this is the library it uses.
  return LocationPath("visaConfigIniPath");
}

namespace {

// "(no such file)", "(its directory does not exist)", "(is a directory)" or "" for a file
// that is there.
std::string FileState(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? " (a directory, not a file)" : "";
  if (errno != ENOENT) return " (" + kit::ErrnoText(errno) + ")";
  const size_t slash = path.rfind('/');
  const std::string directory = slash == std::string::npos || slash == 0 ? "/" : path.substr(0, slash);
  if (stat(directory.c_str(), &st) != 0) return " (its directory " + directory + " does not exist)";
  return " (no such file)";
}

}  // namespace

std::string Expert::LocationPath(const char* function) const {
  return kit::VisaLocationPath(*library_, function);
}

std::string Expert::StartFilesDetail() const {
  const std::string config = LocationPath("visaConfigIniPath");
  const std::string cache = LocationPath("visaResourceIdPath");
  std::string detail;
  if (config.empty() && cache.empty()) {
    detail = "the VISA library names neither the configuration file nor the resource identification cache file";
  } else {
    detail = "the VISA library names the configuration file " + (config.empty() ? "(none)" : config + FileState(config)) +
             " and the resource identification cache file " + (cache.empty() ? "(none)" : cache + FileState(cache));
  }
  // The stand-in VISA library of this project takes its files from the environment.
  static const char* const kVariables[] = {"SIMVISA_SYSTEM", "SIMVISA_CONFIG_INI", "SIMVISA_FRAMEWORK_DIR",
                                           "SIMVISA_RSRCID_PATH"};
  std::string unset;
  for (const char* variable : kVariables) {
    const char* value = std::getenv(variable);
    if (value == nullptr || *value == '\0') unset += (unset.empty() ? "" : ", ") + std::string(variable);
  }
  detail += "; the stand-in VISA library takes these paths from SIMVISA_CONFIG_INI and SIMVISA_RSRCID_PATH, the "
            "simulated rack from SIMVISA_SYSTEM and the framework directory from SIMVISA_FRAMEWORK_DIR (";
  detail += unset.empty() ? std::string("all four are set") : "not set here: " + unset;
  detail += "; scripts/demo --keep prints the lines that set them)";
  return detail;
}

std::string Expert::CanonicalName(const std::string& name) const {
  using OpenDefaultRM = int32_t (*)(uint32_t*);
  using Close = int32_t (*)(uint32_t);
  using ParseRsrcEx = int32_t (*)(uint32_t, const char*, uint16_t*, uint16_t*, char*, char*, char*);
  const auto openManager = reinterpret_cast<OpenDefaultRM>(library_->Find("viOpenDefaultRM"));
  const auto closeSession = reinterpret_cast<Close>(library_->Find("viClose"));
  const auto parse = reinterpret_cast<ParseRsrcEx>(library_->Find("viParseRsrcEx"));
  if (openManager == nullptr || closeSession == nullptr || parse == nullptr) return {};
  uint32_t manager = 0;
  if (openManager(&manager) < 0) return {};
  // Each buffer holds the standard's 256 characters.
  uint16_t type = 0, number = 0;
  char resourceClass[256] = {}, expanded[256] = {}, alias[256] = {};
  const int32_t parsed = parse(manager, name.c_str(), &type, &number, resourceClass, expanded, alias);
  closeSession(manager);
  if (parsed < 0) return {};
  expanded[sizeof expanded - 1] = '\0';
  return expanded;
}

std::string StandInSystemWarning() {
  const char* path = std::getenv("SIMVISA_SYSTEM");
  if (path == nullptr || *path == '\0') return {};
  struct stat status {};
  if (stat(path, &status) == 0) return {};
  return "SIMVISA_SYSTEM names " + std::string(path) + ", which cannot be read (" + kit::ErrnoText(errno) +
         "): the stand-in VISA library finds none of its simulated instruments, so every item is absent";
}

}  // namespace visasys
