// Writes the resource identification cache file the way its maintainer does (exclusive lock,
// whole document rewritten), for tests of the expert. Test support only (header-only).
#pragma once

#include <map>
#include <string>

#include "rsrcidcache/RsrcIdCacheFile.h"

namespace zu::testing {

struct CacheContent {
  std::map<std::string, CaseInsensitiveSet> interfaces;        // interface -> resources
  std::map<std::string, RsrcIdentification> identifications;  // resource -> record
};

// Replaces the file's content by `content`. Throws what RsrcIdCacheFile throws.
inline void WriteCacheFile(const std::string& path, const CacheContent& content) {
  RsrcIdCacheFile file(path, true);
  for (const auto& entry : file.Interfaces()) {
    if (content.interfaces.count(entry.first) == 0) file.SetInterfaceResources(entry.first, {});
  }
  for (const auto& [name, resources] : content.interfaces) file.SetInterfaceResources(name, resources);
  std::map<std::string, RsrcIdentification> dropped;
  for (const auto& entry : file.Identifications()) {
    if (content.identifications.count(entry.first) == 0) dropped[entry.first] = {};
  }
  for (const auto& [name, record] : dropped) file.SetIdentification(name, record);
  for (const auto& [name, record] : content.identifications) file.SetIdentification(name, record);
  file.Save();
}

}  // namespace zu::testing
