// RsrcIdentification: what a resource reported about itself, as recorded in the cache file.
//
// Four empty strings mean that the resource has no identification. Equality is byte for byte:
// a change of letter case in any field is a change.
#pragma once

#include <string>

struct RsrcIdentification {
  std::string manufacturer;
  std::string model;
  std::string serialNum;
  std::string firmwareRev;

  bool IsEmpty() const {
    return manufacturer.empty() && model.empty() && serialNum.empty() && firmwareRev.empty();
  }
};

inline bool operator==(const RsrcIdentification& a, const RsrcIdentification& b) {
  return a.manufacturer == b.manufacturer && a.model == b.model && a.serialNum == b.serialNum &&
         a.firmwareRev == b.firmwareRev;
}
inline bool operator!=(const RsrcIdentification& a, const RsrcIdentification& b) {
  return !(a == b);
}
