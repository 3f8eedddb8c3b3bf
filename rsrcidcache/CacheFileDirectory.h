// CacheFileDirectory: the directory to watch for changes of a file given by path.
//
// The text before the last path component, without the run of '/' that separates them;
// "/" for a file directly under the root; "." for a bare file name, so that a relative path
// without a directory watches the working directory instead of failing on an empty name.
//
// Thread-safety: a pure function.
#pragma once

#include <string>

inline std::string CacheFileDirectory(const std::string& path) {
  const std::string::size_type slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  std::string::size_type end = slash;
  while (end > 0 && path[end - 1] == '/') --end;
  if (end == 0) return "/";
  return path.substr(0, end);
}
