// Ordered containers keyed by resource and interface names, which compare without regard to
// letter case in strcasecmp order (zu::text::LessStrcasecmp). Names that differ only in case
// are one key, and the form inserted first is the one kept.
//
// Thread-safety: as the standard containers.
#pragma once

#include <map>
#include <set>
#include <string>

#include "rules/CaseRules.h"

using CaseInsensitiveSet = std::set<std::string, zu::text::LessStrcasecmp>;

template <typename Value>
using CaseInsensitiveMap = std::map<std::string, Value, zu::text::LessStrcasecmp>;
