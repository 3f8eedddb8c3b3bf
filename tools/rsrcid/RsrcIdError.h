// RsrcIdError: a failure of zu-rsrcid's own (the VISA library names no cache file). It and
// the failures of the layers below (kit::PluginLoadError, the cache file's own errors) are
// printed after "zu-rsrcid: " with the exit status of the step that failed (RsrcIdTool.cpp).
#pragma once

#include <stdexcept>

class RsrcIdError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
