// Where the programs find the plug-in when they are not told.
#pragma once

#include <string>

namespace kit {

// The plug-in beside the running program: ../lib/zu-visa/libzuVISAsys.so from the directory
// of the executable in an installed prefix, else ../lib/libzuVISAsys.so (the build tree).
std::string DefaultPluginPath();

}  // namespace kit
