// RsrcIdUpdateCallback: how the resource identification cache tells its owner what changed.
//
// Called with the names that appeared (added), whose identification appeared, disappeared or
// changed (changed), and that disappeared (removed). Each vector is in case-insensitive order
// and holds no two names that compare equal; at least one is non-empty.
#pragma once

#include <boost/function.hpp>
#include <string>
#include <vector>

typedef boost::function<void(const std::vector<std::string>& added,
                             const std::vector<std::string>& changed,
                             const std::vector<std::string>& removed)>
    RsrcIdUpdateCallback;
