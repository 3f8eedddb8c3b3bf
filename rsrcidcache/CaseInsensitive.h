// Ordered containers keyed by resource and interface names, which compare without regard to
// ASCII letter case (strcasecmp order). Names that differ only in case are one key, and the
// form inserted first is the one kept.
//
// Thread-safety: as the standard containers.
#pragma once

#include <strings.h>

#include <map>
#include <set>
#include <string>

struct CaseInsensitiveLess {
  bool operator()(const std::string& a, const std::string& b) const {
    return ::strcasecmp(a.c_str(), b.c_str()) < 0;
  }
};

using CaseInsensitiveSet = std::set<std::string, CaseInsensitiveLess>;

template <typename Value>
using CaseInsensitiveMap = std::map<std::string, Value, CaseInsensitiveLess>;
