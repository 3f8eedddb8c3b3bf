// TempDir: a fresh directory for one test, removed with everything in it when the object
// goes away. Test support only (header-only, so that nothing of it reaches the plug-in).
//
// By default the directory lies under $TMPDIR (or /tmp). Where::kMemory puts it in /dev/shm
// when the machine has a writable one: for tests and benchmarks about the order of
// operations rather than the disk, whose syncs would only make them slow.
//
// Thread-safety: one owner. Failures: the constructor throws std::runtime_error when the
// directory cannot be made; removal problems are ignored.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "foundation/testing/FileContents.h"

namespace zu::testing {

class TempDir {
 public:
  enum class Where { kTemporaryFiles, kMemory };

  explicit TempDir(Where where = Where::kTemporaryFiles) {
    std::string pattern = Base(where) + "/zuvisa-test-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw std::runtime_error("mkdtemp failed for " + pattern);
    }
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + name
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  // Writes `content` to File(name), replacing it in place; returns the full path. Throws on
  // failure.
  std::string Write(const std::string& name, const std::string& content) const {
    const std::string file = File(name);
    WriteFile(file, content);
    return file;
  }
  // Names in the directory, sorted.
  std::vector<std::string> List() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  static std::string Base(Where where) {
    if (where == Where::kMemory && ::access("/dev/shm", W_OK) == 0) return "/dev/shm";
    const char* base = std::getenv("TMPDIR");
    return base != nullptr && *base != '\0' ? base : "/tmp";
  }

  std::string path_;
};

}  // namespace zu::testing
