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

#include <string>

namespace visasys {

// Throws HostError (kExitFile) "cannot write FILE: <system error>" when any step fails; a
// temporary file is removed again.
void WriteOutputFile(const std::string& file, const std::string& bytes);

}  // namespace visasys
