// PosixError: a failed POSIX call, as an exception.
//
// Carries the error number the call returned (or left in errno), the name of the call and
// the source location that reported it (a site with a fixed number where reports must stay
// the same from one release to the next, see PosixErrorSite); what() reads
//   "<call> failed at <file>:<line>: <strerror text> (errno <n>)".
// This is the one place where an error number becomes a report for the thread and mutex code.
#pragma once

#include <cstring>
#include <stdexcept>
#include <string>

namespace zu::dsc::osdep {

class PosixError : public std::runtime_error {
 public:
  PosixError(int error, const char* call, const char* file, int line)
      : std::runtime_error(Describe(error, call, file, line)), error_(error), line_(line) {}

  // The error number (an errno value).
  int error() const noexcept { return error_; }
  // The source line that reported the failure.
  int line() const noexcept { return line_; }

 private:
  static std::string Describe(int error, const char* call, const char* file, int line) {
    char buffer[256];
    // GNU strerror_r: returns a pointer to the text, which may or may not be `buffer`.
    const char* text = ::strerror_r(error, buffer, sizeof buffer);
    return std::string(call) + " failed at " + file + ":" + std::to_string(line) + ": " + text +
           " (errno " + std::to_string(error) + ")";
  }

  int error_;
  int line_;
};

}  // namespace zu::dsc::osdep

namespace zu::dsc::osdep {

// A reporting site that stays put: a stable source path (not __FILE__, which changes with
// the build tree) and a line number that does not move when the source is edited, so that
// a report read by a person or matched by a script is the same in every release.
struct PosixErrorSite {
  const char* file;
  int line;
};

[[noreturn]] inline void ThrowPosixError(int error, const char* call, PosixErrorSite site) {
  throw PosixError(error, call, site.file, site.line);
}

}  // namespace zu::dsc::osdep

// Throws PosixError for `call` with error number `error` at the current source line, for
// reports whose site may move with the source.
#define ZU_THROW_POSIX_ERROR(error, call) \
  throw ::zu::dsc::osdep::PosixError((error), (call), __FILE__, __LINE__)
