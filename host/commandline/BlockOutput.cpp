#include "host/commandline/BlockOutput.h"

#include <fcntl.h>

#include <cerrno>
#include <iostream>

#include "host/client/Errors.h"
#include "kit/ErrnoText.h"
#include "kit/ProgramSystemCalls.h"

namespace visasys {

BlockOutput::BlockOutput(const std::string& file) : file_(file) {
  if (toStandardOutput()) return;
  fd_ = kit::UniqueFd(kit::Sys().open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!fd_) throw HostError(kExitFile, "cannot open " + file, kit::ErrnoText(errno));
}

void BlockOutput::Write(const char* data, size_t size) {
  bytes_ += size;
  if (toStandardOutput()) {
    // A failed standard output is reported by main, as for every command.
    std::cout.write(data, static_cast<std::streamsize>(size));
    return;
  }
  while (size > 0) {
    const ssize_t wrote = kit::Sys().write(fd_.get(), data, size);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) throw HostError(kExitFile, "cannot write " + file_, kit::ErrnoText(wrote < 0 ? errno : EIO));
    data += wrote;
    size -= static_cast<size_t>(wrote);
  }
}

void BlockOutput::Close() {
  if (toStandardOutput() || !fd_) return;
  if (const int error = fd_.Close(); error != 0) throw HostError(kExitFile, "cannot write " + file_, kit::ErrnoText(error));
}

}  // namespace visasys
