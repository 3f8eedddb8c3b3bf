// ScopedEnv: one environment variable set (or unset) for a scope and put back as it was
// when the scope ends. Test support only (header-only, so that nothing of it reaches the
// plug-in).
//
// Thread-safety: the environment is process-wide; create and destroy on the test's main
// thread while no other thread reads it. Nested scopes on one variable must end in reverse
// order of their start, as C++ scopes do.
#pragma once

#include <stdlib.h>

#include <string>

namespace zu::testing {

class ScopedEnv {
 public:
  // An empty value unsets the variable.
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = ::getenv(name)) {
      hadOld_ = true;
      old_ = old;
    }
    if (value.empty()) {
      ::unsetenv(name);
    } else {
      ::setenv(name, value.c_str(), 1);
    }
  }
  ~ScopedEnv() {
    if (hadOld_) {
      ::setenv(name_.c_str(), old_.c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::string old_;
  bool hadOld_ = false;
};

}  // namespace zu::testing
