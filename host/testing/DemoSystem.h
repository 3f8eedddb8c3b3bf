// A private copy of the demo system for one test, and visasys run on it as a process.
// Test support only (header-only).
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/testing/TempDir.h"
#include "host/testing/Process.h"

namespace visasys::testing {

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class DemoSystem {
 public:
  // `demoDir` holds system.yaml, visaconf.ini and rsrcid.xml.
  explicit DemoSystem(const std::string& demoDir) {
    for (const char* name : {"system.yaml", "visaconf.ini", "rsrcid.xml"}) {
      std::filesystem::copy_file(demoDir + "/" + name, dir_.File(name));
    }
    std::filesystem::create_directory(dir_.File("passports.d"));
    environment_ = {{"SIMVISA_SYSTEM", dir_.File("system.yaml")},
                    {"SIMVISA_CONFIG_INI", ConfigFile()},
                    {"SIMVISA_FRAMEWORK_DIR", dir_.path()},
                    {"SIMVISA_RSRCID_PATH", CacheFile()}};
  }

  std::string ConfigFile() const { return dir_.File("visaconf.ini"); }
  std::string CacheFile() const { return dir_.File("rsrcid.xml"); }
  std::string File(const std::string& name) const { return dir_.File(name); }
  Environment& environment() { return environment_; }

  RunResult Run(const std::string& program, const std::vector<std::string>& args,
                const ChildOptions& options = {}) const {
    return visasys::testing::Run(program, args, environment_, options);
  }

 private:
  zu::testing::TempDir dir_;
  Environment environment_;
};

}  // namespace visasys::testing
