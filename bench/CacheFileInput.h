// A resource identification cache file of `resources` resources, spread over a rack's
// interfaces, each with an identification, written by the file's own writer.
#pragma once

#include <string>

#include "bench/BenchSupport.h"
#include "rsrcidcache/RsrcIdCacheFile.h"

namespace zubench {

inline std::string CacheResourceName(size_t i) {
  switch (i % 4) {
    case 0:
      return "USB0::0x1AB1::0x" + std::to_string(1000 + i % 9000) + "::SN" + std::to_string(i) +
             "::INSTR";
    case 1:
      return "GPIB" + std::to_string(i / 4 / 30 % 8) + "::" + std::to_string(1 + i / 4 % 30) +
             "::" + std::to_string(i / 960) + "::INSTR";
    case 2:
      return "PXI0::CHASSIS" + std::to_string(1 + i / 72) + "::SLOT" + std::to_string(i % 18) +
             "::INDEX" + std::to_string(i / 4) + "::INSTR";
    default:
      return "TCPIP0::10.1." + std::to_string(i / 256 % 256) + "." + std::to_string(i % 256) +
             "::inst0::INSTR";
  }
}

inline std::string CacheInterfaceOf(size_t i) {
  switch (i % 4) {
    case 0:
      return "USB0";
    case 1:
      return "GPIB" + std::to_string(i / 4 / 30 % 8);
    case 2:
      return "PXI0";
    default:
      return "TCPIP0";
  }
}

inline RsrcIdentification CacheIdentificationOf(size_t i, size_t revision = 0) {
  return RsrcIdentification{"Maker " + std::to_string(i % 17),
                            "Model-" + std::to_string(1000 + i % 300),
                            "SN" + std::to_string(100000 + i),
                            "FW " + std::to_string(revision) + "." + std::to_string(i % 10)};
}

// Writes (or rewrites) the file with every resource; the identification of resource
// `touched` carries `revision`, so successive calls change exactly one record.
inline void FillCacheFile(const std::string& path, size_t resources, size_t touched = 0,
                          size_t revision = 0) {
  RsrcIdCacheFile file(path, true);
  for (size_t i = 0; i < resources; ++i) {
    file.AddInterfaceResource(CacheInterfaceOf(i), CacheResourceName(i));
    file.SetIdentification(CacheResourceName(i),
                           CacheIdentificationOf(i, i == touched ? revision : 0));
  }
  file.Save();
}

inline std::string WriteCacheFile(const ScratchDir& dir, size_t resources) {
  const std::string path = dir.File("rsrcid.xml");
  FillCacheFile(path, resources);
  return path;
}

}  // namespace zubench
