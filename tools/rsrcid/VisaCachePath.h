// Where the VISA library keeps the resource identification cache file, asked the way the
// plug-in asks it: the plug-in is loaded (not started) and visaResourceIdPath is looked up
// among its dependencies, so the answer comes from the very libvisa.so the plug-in uses.
//
// One call per run, from the main thread.
#pragma once

#include <stdexcept>
#include <string>

// The cache file's path. Throws kit::PluginLoadError or RsrcIdError naming the plug-in and the reason when it
// cannot be loaded, lacks the function, or the library gives no path.
std::string VisaCacheFilePath(const std::string& pluginPath);
