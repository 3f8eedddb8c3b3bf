// Where `--binary FILE` puts a block: FILE, or standard output for "-". Never the whole
// block in memory. FILE is written as an export file is (OutputFile.h): the pieces go to a
// temporary file beside it, which takes its place at Close, so a block that fails on the way
// leaves FILE as it was. One thread at a time; failures throw HostError (kExitFile, or the
// output failure of standard output).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <memory>

#include "host/commandline/OutputFile.h"

namespace visasys {

class BlockOutput {
 public:
  explicit BlockOutput(const std::string& file);
  void Write(const char* data, size_t size);
  // FILE takes the bytes written; standard output is flushed by its owner.
  void Close();
  uint64_t bytes() const { return bytes_; }
  bool toStandardOutput() const { return file_ == "-"; }

 private:
  std::string file_;
  std::unique_ptr<OutputFileWriter> writer_;
  uint64_t bytes_ = 0;
};

}  // namespace visasys
