// A private copy of the demo system for one test, and visasys run on it as a process.
// Test support only (header-only).
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/testing/ChildProcess.h"
#include "foundation/testing/FileContents.h"
#include "foundation/testing/StandInSystem.h"
#include "foundation/testing/TempDir.h"

namespace visasys::testing {

class DemoSystem {
 public:
  // `demoDir` holds system.yaml, visaconf.ini and rsrcid.xml.
  explicit DemoSystem(const std::string& demoDir) {
    for (const char* name : {"system.yaml", "visaconf.ini", "rsrcid.xml"}) {
      std::filesystem::copy_file(demoDir + "/" + name, dir_.File(name));
    }
    std::filesystem::create_directory(dir_.File("passports.d"));
    const zu::testing::StandInFiles files = zu::testing::StandInFilesIn(dir_.path());
    for (const auto& [name, value] : zu::testing::StandInVariables(files)) {
      environment_[name] = value;
    }
  }

  // The directory of the copy (the README's $W).
  const std::string& Dir() const { return dir_.path(); }
  std::string ConfigFile() const { return dir_.File("visaconf.ini"); }
  std::string CacheFile() const { return dir_.File("rsrcid.xml"); }
  std::string File(const std::string& name) const { return dir_.File(name); }
  zu::testing::Environment& environment() { return environment_; }

  zu::testing::RunResult Run(const std::string& program, const std::vector<std::string>& args,
                             const zu::testing::ChildOptions& options = {}) const {
    return zu::testing::Run(program, args, environment_, options);
  }

 private:
  zu::testing::TempDir dir_;
  zu::testing::Environment environment_;
};

}  // namespace visasys::testing
