// PluginLibrary: the plug-in loaded (not started: no expert is created) so that functions of
// the VISA library it is linked with can be looked up among its dependencies; they are then
// those of the very libvisa.so the plug-in uses. Unloaded when the object goes.
//
// Thread-safety: load and unload from one thread; Find from any.
#pragma once

#include <stdexcept>
#include <string>

namespace kit {

// Why the plug-in or a function of it cannot be had: `message` says what ("cannot load the
// plug-in PATH", "the VISA library of the plug-in PATH has no viOpen"), `reason` the dynamic
// loader's words. what() is "message: reason".
class PluginLoadError : public std::runtime_error {
 public:
  PluginLoadError(const std::string& message, const std::string& reason)
      : std::runtime_error(message + ": " + reason), message_(message), reason_(reason) {}
  const std::string& message() const { return message_; }
  const std::string& reason() const { return reason_; }

 private:
  std::string message_;
  std::string reason_;
};

class PluginLibrary {
 public:
  // Throws PluginLoadError "cannot load the plug-in PATH" when dlopen fails.
  explicit PluginLibrary(const std::string& path);
  ~PluginLibrary();
  PluginLibrary(const PluginLibrary&) = delete;
  PluginLibrary& operator=(const PluginLibrary&) = delete;

  const std::string& path() const { return path_; }
  // The function `name` of the plug-in or its dependencies; nullptr when there is none.
  void* Find(const char* name) const;
  // The same, but throws PluginLoadError "the VISA library of the plug-in PATH has no NAME".
  void* Require(const char* name) const;

 private:
  std::string path_;
  void* handle_ = nullptr;  // non-null for the object's whole life
};

}  // namespace kit
