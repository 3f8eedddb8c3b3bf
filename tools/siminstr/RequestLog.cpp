/*
 * Writes each line out at once; OpenFile closes the old stream only after the new one is open, so
 * a failed open leaves logging as it was, and stderr is never closed.
 */
#include "tools/siminstr/RequestLog.h"

#include <cerrno>

#include "tools/siminstr/SimInstrError.h"

namespace siminstr {

RequestLog::~RequestLog() {
  if (out_ != stderr) std::fclose(out_);
}

void RequestLog::OpenFile(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "ae");  // e: close-on-exec
  if (file == nullptr) ThrowSystemFailure("cannot open the log " + path, errno);
  if (out_ != stderr) std::fclose(out_);
  out_ = file;
}

void RequestLog::Line(const std::string& text) {
  std::fputs((text + "\n").c_str(), out_);
  std::fflush(out_);
}

}  // namespace siminstr
