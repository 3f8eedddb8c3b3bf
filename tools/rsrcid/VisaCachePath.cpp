#include "tools/rsrcid/VisaCachePath.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace {

// Location functions fill a buffer of this many bytes.
constexpr size_t kVisaBufferSize = 256;

std::string LastDlError() {
  const char* text = dlerror();
  return text != nullptr ? text : "unknown reason";
}

class LoadedLibrary {
 public:
  explicit LoadedLibrary(const std::string& path) {
    dlerror();
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr)
      throw std::runtime_error("cannot load the plug-in " + path + ": " + LastDlError());
  }
  ~LoadedLibrary() { dlclose(handle_); }
  LoadedLibrary(const LoadedLibrary&) = delete;
  LoadedLibrary& operator=(const LoadedLibrary&) = delete;
  void* handle() const { return handle_; }

 private:
  void* handle_;
};

}  // namespace

std::string DefaultPluginPath() {
  std::vector<char> buffer(PATH_MAX);
  const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  std::string directory = ".";
  if (length > 0) {
    const std::string exe(buffer.data(), static_cast<size_t>(length));
    const size_t slash = exe.rfind('/');
    if (slash != std::string::npos) directory = exe.substr(0, slash);
  }
  // An installed prefix keeps the plug-in in a directory of the project's own (bin/ beside
  // lib/zu-visa/); the build tree keeps it in lib/ beside bin/.
  std::string lib = directory + "/../lib/zu-visa";
  if (access((lib + "/libzuVISAsys.so").c_str(), F_OK) != 0) lib = directory + "/../lib";
  char* resolved = realpath(lib.c_str(), nullptr);
  const std::string base = resolved != nullptr ? resolved : lib;
  std::free(resolved);
  return base + "/libzuVISAsys.so";
}

std::string VisaCacheFilePath(const std::string& pluginPath) {
  const LoadedLibrary plugin(pluginPath);
  dlerror();
  void* symbol = dlsym(plugin.handle(), "visaResourceIdPath");
  if (symbol == nullptr) {
    throw std::runtime_error("the VISA library of the plug-in " + pluginPath +
                             " has no visaResourceIdPath: " + LastDlError());
  }
  const auto visaResourceIdPath = reinterpret_cast<int32_t (*)(char*)>(symbol);
  char buffer[kVisaBufferSize] = {};
  const int32_t status = visaResourceIdPath(buffer);
  buffer[sizeof buffer - 1] = '\0';
  if (status < 0 || buffer[0] == '\0') {
    throw std::runtime_error("the VISA library of the plug-in " + pluginPath +
                             " names no resource identification cache file (status " +
                             std::to_string(status) + "); give the file with --file");
  }
  return buffer;
}
