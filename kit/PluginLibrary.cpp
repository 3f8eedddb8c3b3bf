/*
 * Loads a shared object with dlopen, looks names up in it with dlsym, and turns a failed load or a
 * failed required look-up into a PluginLoadError.
 */
#include "kit/PluginLibrary.h"

#include <dlfcn.h>

namespace kit {

namespace {

std::string LastDlError() {
  const char* text = dlerror();
  return text != nullptr ? text : "unknown reason";
}

}  // namespace

PluginLibrary::PluginLibrary(const std::string& path) : path_(path) {
  dlerror();
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) throw PluginLoadError("cannot load the plug-in " + path, LastDlError());
}

PluginLibrary::~PluginLibrary() { dlclose(handle_); }

void* PluginLibrary::Find(const char* name) const { return dlsym(handle_, name); }

void* PluginLibrary::Require(const char* name) const {
  // Clears any earlier error: a symbol that exists with a null value sets none, and stale words
  // would become the reason.
  dlerror();
  void* symbol = dlsym(handle_, name);
  if (symbol == nullptr) {
    throw PluginLoadError("the VISA library of the plug-in " + path_ + " has no " + name, LastDlError());
  }
  return symbol;
}

}  // namespace kit
