/*
 * Opens a shared library and fills a table of function pointers from it, then turns status codes
 * into text for messages. The pointers come from dlsym on the library's own handle, which also
 * searches its dependencies. They stay valid only until the destructor closes that handle.
 */
#include "tools/identify/VisaFunctions.h"

#include <dlfcn.h>

#include <cstdio>
#include <stdexcept>
#include <type_traits>

namespace identify {

namespace {

// dlerror clears the text it returns, so call this once per failure.
std::string LastDlError() {
  const char* text = dlerror();
  return text != nullptr ? text : "unknown reason";
}

}  // namespace

std::unique_ptr<VisaFunctions> VisaFunctions::Load(const std::string& pluginPath) {
  // Owned from here on, so a throw below still closes the library.
  std::unique_ptr<VisaFunctions> visa(new VisaFunctions());
  dlerror();
  visa->library_ = dlopen(pluginPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (visa->library_ == nullptr)
    throw std::runtime_error("cannot load the plug-in " + pluginPath + ": " + LastDlError());
  const auto find = [&](auto& function, const char* name, bool required) {
    dlerror();
    void* symbol = dlsym(visa->library_, name);
    if (symbol == nullptr && required) {
      throw std::runtime_error("the VISA library of the plug-in " + pluginPath + " has no " + name +
                               ": " + LastDlError());
    }
    // `function` is a reference to the member; the cast needs the plain pointer type.
    function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(symbol);
  };
  find(visa->viOpenDefaultRM, "viOpenDefaultRM", true);
  find(visa->viFindRsrc, "viFindRsrc", true);
  find(visa->viFindNext, "viFindNext", true);
  find(visa->viOpen, "viOpen", true);
  find(visa->viClose, "viClose", true);
  find(visa->viSetAttribute, "viSetAttribute", true);
  find(visa->viWrite, "viWrite", true);
  find(visa->viRead, "viRead", true);
  // Optional: when it stays null, StatusName falls back to the number.
  find(visa->viStatusDesc_, "viStatusDesc", false);
  return visa;
}

VisaFunctions::~VisaFunctions() {
  if (library_ != nullptr) dlclose(library_);
}

std::string VisaFunctions::StatusName(ViStatus status) const {
  if (viStatusDesc_ != nullptr) {
    char text[visa::kBufferLength] = {};
    if (viStatusDesc_(0, status, text) >= 0) {
      text[sizeof text - 1] = '\0';
      // The library's form is "NAME: meaning"; the name is what a log line needs.
      const std::string description = text;
      const size_t colon = description.find(':');
      // "VI_ERROR_TMO: Timeout" gives "VI_ERROR_TMO"; a text starting with a colon is returned
      // whole.
      if (colon != std::string::npos && colon > 0) return description.substr(0, colon);
      if (!description.empty()) return description;
    }
  }
  char number[16];
  std::snprintf(number, sizeof number, "0x%08X", static_cast<unsigned>(status));
  return number;
}

}  // namespace identify
