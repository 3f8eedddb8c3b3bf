// Writing an export file so that nothing but the file named is changed.
//
// - A regular file at the path (or none) is replaced atomically: the bytes go to a new
//   temporary file of a unique name in the same directory (created with O_EXCL|O_NOFOLLOW, so
//   a name planted there by someone else is never opened), synced, given the mode of the file
//   it replaces, and renamed over it.
// - A symbolic link stays a link: the file it names is replaced (its temporary file beside it).
// - Anything else (a FIFO, a character device such as /dev/null, a terminal) is written in
//   place and never replaced.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

#include "kit/UniqueFd.h"

namespace visasys {

// The same, with the bytes given in pieces: nothing but a temporary file changes until
// Commit, and without Commit (a failure on the way, an exception) the temporary file is
// removed and the file named stays as it was. A file written in place (a FIFO, a device)
// takes the pieces as they come. One thread at a time; failures as WriteOutputFile's.
class OutputFileWriter {
 public:
  explicit OutputFileWriter(const std::string& file);
  ~OutputFileWriter();
  OutputFileWriter(const OutputFileWriter&) = delete;
  OutputFileWriter& operator=(const OutputFileWriter&) = delete;

  void Write(const char* data, size_t size);
  void Commit();

 private:
  std::string file_;
  std::string target_;     // the file that links lead to
  std::string temporary_;  // empty once renamed, or when written in place
  kit::UniqueFd fd_;
  bool inPlace_ = false;
  bool replacesOld_ = false;
  mode_t oldMode_ = 0;
};

// Throws HostError (kExitFile) "cannot write FILE: <system error>" when any step fails; a
// temporary file is removed again.
void WriteOutputFile(const std::string& file, const std::string& bytes);

}  // namespace visasys
