// Where `--binary FILE` puts a block: FILE, written as the pieces come (created or
// truncated, mode 0666 less the umask), or standard output for "-". Never the whole block in
// memory. One thread at a time; failures throw HostError (kExitFile, or the output failure
// of standard output).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "kit/UniqueFd.h"

namespace visasys {

class BlockOutput {
 public:
  explicit BlockOutput(const std::string& file);
  void Write(const char* data, size_t size);
  // Closes FILE, reporting a failed close; standard output is flushed by its owner.
  void Close();
  uint64_t bytes() const { return bytes_; }
  bool toStandardOutput() const { return file_ == "-"; }

 private:
  std::string file_;
  kit::UniqueFd fd_;
  uint64_t bytes_ = 0;
};

}  // namespace visasys
