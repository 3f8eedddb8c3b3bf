// StandardErrorCapture: what the process writes to standard error (descriptor 2) while the
// object lives goes to a file of its own instead, for tests of lines the plug-in writes
// there. Test support only (header-only, so that nothing of it reaches the plug-in).
//
// Thread-safety: one capture at a time; any thread's writes are captured. Failures: the
// constructor throws std::runtime_error when the descriptor cannot be moved.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

#include "foundation/testing/FileContents.h"
#include "foundation/testing/TempDir.h"

namespace zu::testing {

class StandardErrorCapture {
 public:
  StandardErrorCapture() : path_(dir_.File("stderr")) {
    const int file = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (file < 0) throw std::runtime_error("cannot create " + path_);
    saved_ = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    const bool moved = saved_ >= 0 && ::dup2(file, STDERR_FILENO) == STDERR_FILENO;
    ::close(file);
    if (!moved) {
      if (saved_ >= 0) ::close(saved_);
      throw std::runtime_error("cannot capture standard error");
    }
  }
  ~StandardErrorCapture() {
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
  }
  StandardErrorCapture(const StandardErrorCapture&) = delete;
  StandardErrorCapture& operator=(const StandardErrorCapture&) = delete;

  // Everything written so far.
  std::string Text() const { return ReadFile(path_); }

 private:
  TempDir dir_;
  const std::string path_;
  int saved_ = -1;
};

}  // namespace zu::testing
