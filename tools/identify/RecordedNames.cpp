/*
 * Keeps a set of resource names as plain text, one per line, in a file beside the cache file.
 * Writing fills a temporary file and renames it over the old one, so a reader finds the old list
 * or the new one, not a part.
 */
#include "tools/identify/RecordedNames.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

#include "kit/ProgramSystemCalls.h"
#include "kit/UniqueFd.h"
#include "tools/identify/IdentifyError.h"

namespace identify {

std::string RecordedNamesPath(const std::string& cacheFile) { return cacheFile + ".identified"; }

// A file that is missing or cannot be opened gives an empty set, with no error. Names that differ
// only in case become one.
CaseInsensitiveSet ReadRecordedNames(const std::string& path) {
  CaseInsensitiveSet names;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty()) names.insert(line);
  }
  return names;
}

void WriteRecordedNames(const std::string& path, const CaseInsensitiveSet& names) {
  std::string content;
  for (const std::string& name : names) content += name + "\n";
  // In the same directory as the target, because a rename cannot cross file systems. mkostemp
  // replaces the X's in place.
  std::string temporary = path + ".XXXXXX";
  kit::UniqueFd fd(mkostemp(temporary.data(), O_CLOEXEC));
  if (!fd) ThrowFileFailure(temporary, "cannot create", errno);
  const kit::ProgramSystemCalls& sys = kit::Sys();
  // The temporary file goes again whatever step fails.
  const auto fail = [&](const std::string& name, const char* what, int error) {
    fd.Reset();
    sys.unlink(temporary.c_str());
    ThrowFileFailure(name, what, error);
  };
  size_t done = 0;
  while (done < content.size()) {
    const ssize_t wrote = sys.write(fd.get(), content.data() + done, content.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) fail(temporary, "cannot write", errno);
    // A write may take only part of the content; the next round continues behind it.
    done += static_cast<size_t>(wrote);
  }
  // Readable by the other users of the cache file, as that file is.
  if (sys.fchmod(fd.get(), 0644) != 0 || sys.fsync(fd.get()) != 0) fail(temporary, "cannot sync", errno);
  if (const int error = fd.Close(); error != 0) fail(temporary, "cannot close", error);
  // Comes after the fsync, so that a crash does not leave the final name on content that never
  // reached the disk.
  if (sys.rename(temporary.c_str(), path.c_str()) != 0) fail(path, "cannot replace", errno);
}

}  // namespace identify
