#include "host/commandline/BlockOutput.h"

#include <iostream>

namespace visasys {

BlockOutput::BlockOutput(const std::string& file) : file_(file) {
  if (!toStandardOutput()) writer_ = std::make_unique<OutputFileWriter>(file);
}

void BlockOutput::Write(const char* data, size_t size) {
  bytes_ += size;
  if (toStandardOutput()) {
    // A failed standard output is reported by main, as for every command.
    std::cout.write(data, static_cast<std::streamsize>(size));
    return;
  }
  writer_->Write(data, size);
}

void BlockOutput::Close() {
  if (writer_) writer_->Commit();
  writer_.reset();
}

}  // namespace visasys
