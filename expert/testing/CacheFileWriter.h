// Writes the resource identification cache file the way its maintainer does (exclusive lock,
// whole document rewritten), for tests of the expert. Test support only (header-only).
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <map>
#include <stdexcept>
#include <string>

#include "rsrcidcache/RsrcIdCacheFile.h"

namespace zu::testing {

struct CacheContent {
  std::map<std::string, CaseInsensitiveSet> interfaces;        // interface -> resources
  std::map<std::string, RsrcIdentification> identifications;  // resource -> record
};

// Sets the file's modification time to one no earlier write had. A reader that compares
// modification times cannot tell two writes apart that fall within one tick of the file
// system's clock; tests that write twice in a row need this. Throws std::runtime_error.
inline void GiveNewModificationTime(const std::string& path) {
  static std::atomic<long> writes{0};
  const struct timespec stamp = {1000000000L + ++writes, 0};
  const struct timespec times[2] = {stamp, stamp};
  if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) {
    throw std::runtime_error("cannot set the modification time of " + path);
  }
}

// Replaces the file's content by `content` and gives it a new modification time. Throws what
// RsrcIdCacheFile throws, std::runtime_error when the time cannot be set.
inline void WriteCacheFile(const std::string& path, const CacheContent& content) {
  {
    RsrcIdCacheFile file(path, true);
    for (const auto& entry : file.Interfaces()) {
      if (content.interfaces.count(entry.first) == 0) file.SetInterfaceResources(entry.first, {});
    }
    for (const auto& [name, resources] : content.interfaces) {
      file.SetInterfaceResources(name, resources);
    }
    std::map<std::string, RsrcIdentification> dropped;
    for (const auto& entry : file.Identifications()) {
      if (content.identifications.count(entry.first) == 0) dropped[entry.first] = {};
    }
    for (const auto& [name, record] : dropped) file.SetIdentification(name, record);
    for (const auto& [name, record] : content.identifications) file.SetIdentification(name, record);
    file.Save();
  }
  GiveNewModificationTime(path);
}

}  // namespace zu::testing
