// The stand-in VISA library (simvisa/) finds everything it reads through SIMVISA_*
// environment variables. StandInVariables names every one of them with the value that
// points the library at a set of files (for a child process's environment);
// ScopedStandInSystem sets them all in this process for a scope and puts every one back
// as it was when the scope ends. Test support only (header-only, so that nothing of it
// reaches the plug-in).
//
// Thread-safety: the environment is process-wide; one ScopedStandInSystem at a time,
// created and destroyed on the test's main thread while no other thread reads it (create
// it before any driver or expert, destroy it after the last one).
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/testing/ScopedEnv.h"

namespace zu::testing {

// The files the stand-in library reads.
struct StandInFiles {
  std::string system;        // the rack description (YAML)
  std::string configIni;     // the VISA configuration file
  std::string frameworkDir;  // the framework directory (passports in passports.d/)
  std::string rsrcIdPath;    // the resource identification cache file
};

// The usual layout in one directory: system.yaml, visaconf.ini, the directory itself as
// the framework directory, rsrcid.xml.
inline StandInFiles StandInFilesIn(const std::string& directory) {
  return {directory + "/system.yaml", directory + "/visaconf.ini", directory,
          directory + "/rsrcid.xml"};
}

// Every variable the stand-in library reads, with its value for `files`. SIMVISA_NETWORK
// is empty (unset): the library's connections stay on this machine.
inline std::vector<std::pair<std::string, std::string>> StandInVariables(
    const StandInFiles& files) {
  return {{"SIMVISA_SYSTEM", files.system},
          {"SIMVISA_CONFIG_INI", files.configIni},
          {"SIMVISA_FRAMEWORK_DIR", files.frameworkDir},
          {"SIMVISA_RSRCID_PATH", files.rsrcIdPath},
          {"SIMVISA_NETWORK", ""}};
}

class ScopedStandInSystem {
 public:
  explicit ScopedStandInSystem(const StandInFiles& files) {
    for (const auto& [name, value] : StandInVariables(files)) {
      scopes_.push_back(std::make_unique<ScopedEnv>(name.c_str(), value));
    }
  }
  ~ScopedStandInSystem() {
    while (!scopes_.empty()) scopes_.pop_back();  // the last one set is put back first
  }
  ScopedStandInSystem(const ScopedStandInSystem&) = delete;
  ScopedStandInSystem& operator=(const ScopedStandInSystem&) = delete;

 private:
  std::vector<std::unique_ptr<ScopedEnv>> scopes_;
};

}  // namespace zu::testing
