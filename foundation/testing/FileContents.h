// Whole files read and written in one call, for tests that compare a file with what they
// expect. Test support only (header-only, so that nothing of it reaches the plug-in).
//
// Thread-safety: safe from any thread (no shared state). Failures: ReadFile and WriteFile
// throw std::runtime_error naming the path; ReadFileOr answers `ifUnreadable` instead, for
// tests where a missing file is one of the outcomes they tell apart.
#pragma once

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace zu::testing {

inline std::string ReadFileOr(const std::string& path, const std::string& ifUnreadable) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return ifUnreadable;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return ifUnreadable;
  return bytes;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw std::runtime_error("cannot read " + path);
  return bytes;
}

// Replaces the file's content in place (the same inode, truncated first).
inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path);
}

// True when `path` names anything that stat can reach (a symbolic link is followed).
inline bool FileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace zu::testing
