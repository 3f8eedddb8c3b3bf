// DirectoryOfPath: the directory that holds the file a path names, as text.
//
// The rule: the text before the last '/', without the run of '/' that ends it ("a//b" and
// "a/b" both give "a"); "/" when nothing but '/' comes before the last component ("/a",
// "//a", "/"); "." when the path has no '/' at all (a bare file name lives in the working
// directory, and an empty name would fail). A trailing '/' ends an empty last component:
// "a/" gives "a". Nothing is looked up on disk: links and ".." stay as written.
//
// Thread-safety: a pure function. Failures: std::bad_alloc only.
#pragma once

#include <string>

namespace zu::text {

inline std::string DirectoryOfPath(const std::string& path) {
  const std::string::size_type slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  std::string::size_type end = slash;
  while (end > 0 && path[end - 1] == '/') --end;
  if (end == 0) return "/";
  return path.substr(0, end);
}

}  // namespace zu::text
