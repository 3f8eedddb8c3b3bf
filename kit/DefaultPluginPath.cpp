#include "kit/DefaultPluginPath.h"

#include <limits.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace kit {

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

}  // namespace kit
